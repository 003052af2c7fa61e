<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.1" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
	<xsl:output method="html" encoding="UTF-8"/>
	<xsl:template match="/"><xsl:document href="@TARGET@">owned</xsl:document><p>done</p></xsl:template>
</xsl:stylesheet>
