<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
	<xsl:output method="html" encoding="UTF-8"/>
	<xsl:template match="/"><p>half</p><xsl:message terminate="yes">stop here</xsl:message></xsl:template>
</xsl:stylesheet>
