<?xml version="1.0" encoding="UTF-8"?>
<!-- The help frame of a configuration page: every help item of a help file
     as a hidden block whose id is the item's key; scripts/helpitem.js shows
     one at a time. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="UTF-8" indent="no" doctype-system="about:legacy-compat"/>
<xsl:template match="/">
<html lang="en">
<head>
<meta charset="utf-8"/>
<title>Help</title>
<link rel="stylesheet" href="style/help.css"/>
<script src="scripts/helpitem.js"></script>
</head>
<body class="helpframe">
<xsl:for-each select="/HelpItems/HelpItem[string(@Key)]">
<div class="helpitem" id="{@Key}" hidden="hidden"><b class="helptitle"><xsl:value-of select="@Title"/>:&#160;</b><xsl:value-of select="normalize-space(Explanation)"/></div>
</xsl:for-each>
</body>
</html>
</xsl:template>
</xsl:stylesheet>
