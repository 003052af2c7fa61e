<?xml version="1.0" encoding="UTF-8"?>
<!-- A connection list page: sorted rows, links by Id, Boolean columns, the
     reply element's Access and Mode, and a producer tag. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
	<xsl:output method="html" encoding="UTF-8"/>
	<xsl:include href="common.xsl"/>
	<xsl:template match="/Connections">
		<html>
			<head><title>Connections</title></head>
			<body>
				<xsl:text disable-output-escaping="yes">&lt;#Toolbar&gt;</xsl:text>
				<table>
					<xsl:for-each select="Connection">
						<xsl:sort select="translate(@Name,'abcdefghijklmnopqrstuvwxyz','ABCDEFGHIJKLMNOPQRSTUVWXYZ')"/>
						<tr>
							<td><a href="editcnx.cgi?rqType=Edit&amp;CnxId={@Id}"><xsl:value-of select="@Name"/></a></td>
							<td><xsl:value-of select="@Kind"/></td>
							<td><xsl:value-of select="Host/@Address"/>:<xsl:value-of select="Host/@Port"/></td>
							<td><xsl:call-template name="yesno"><xsl:with-param name="v" select="Host/@SSL"/></xsl:call-template></td>
							<td><xsl:value-of select="Socks/@UserId"/>/<xsl:value-of select="Socks/@Password"/></td>
							<td>
								<xsl:if test="@Owner='Common' and /Connections/Response/@Access='Admin'">edit shared</xsl:if>
							</td>
						</tr>
					</xsl:for-each>
				</table>
				<xsl:if test="Response/@Mode!='IESERVER'"><object codebase="download/vxweb.cab"/></xsl:if>
				<p>Access: <xsl:value-of select="Response/@Access"/></p>
			</body>
		</html>
	</xsl:template>
</xsl:stylesheet>
