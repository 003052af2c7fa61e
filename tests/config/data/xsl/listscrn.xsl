<?xml version="1.0" encoding="UTF-8"?>
<!-- A screen layout list page: the layout in use, font size or "auto", rules. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
	<xsl:output method="html" encoding="UTF-8"/>
	<xsl:template match="/ScreenLayouts">
		<xsl:variable name="inuse">
			<xsl:choose>
				<xsl:when test="@current!=''"><xsl:value-of select="@current"/></xsl:when>
				<xsl:otherwise><xsl:value-of select="@default"/></xsl:otherwise>
			</xsl:choose>
		</xsl:variable>
		<html>
			<body>
				<ul>
					<xsl:for-each select="ScreenLayout">
						<li>
							<xsl:if test="@Id=$inuse"><xsl:attribute name="class">inuse</xsl:attribute></xsl:if>
							<xsl:value-of select="@Name"/> (<xsl:value-of select="General/Font/@Name"/>,
							<xsl:choose>
								<xsl:when test="translate(General/Font/@Auto,'TRUE','true')='true'">auto</xsl:when>
								<xsl:otherwise><xsl:value-of select="General/Font/@Size"/></xsl:otherwise>
							</xsl:choose>)
							<xsl:value-of select="count(FieldMapping/FieldMap)"/> rules
						</li>
					</xsl:for-each>
				</ul>
			</body>
		</html>
	</xsl:template>
</xsl:stylesheet>
