<?xml version="1.0" encoding="UTF-8"?>
<!-- Templates shared by the test sheets. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
	<xsl:output method="html" encoding="UTF-8"/>
	<xsl:template name="yesno">
		<xsl:param name="v"/>
		<xsl:choose>
			<xsl:when test="translate($v,'TRUE','true')='true'">yes</xsl:when>
			<xsl:otherwise>no</xsl:otherwise>
		</xsl:choose>
	</xsl:template>
</xsl:stylesheet>
