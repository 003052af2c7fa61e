<?xml version="1.0" encoding="UTF-8"?>
<!-- The administration view of a browser session's connections (the
     answer of AdmUsr.cgi names this sheet; the browser applies it). -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="UTF-8" indent="no"/>
<xsl:template match="/">
<html lang="en">
<head>
<meta charset="utf-8"/>
<title>Connections of this session</title>
<link rel="stylesheet" href="style/xweb.css"/>
<link rel="stylesheet" href="style/config.css"/>
</head>
<body class="configlist">
<h1>Connections of this session</h1>
<table class="items">
<tr><th>Name</th><th>Kind</th><th>Host</th><th>Port</th><th>Owner</th></tr>
<xsl:for-each select="/*/Connection">
<xsl:sort select="@Name"/>
<tr>
<td><xsl:value-of select="@Name"/></td>
<td><xsl:value-of select="@Kind"/></td>
<td><xsl:value-of select="Host/@Address"/></td>
<td><xsl:value-of select="Host/@Port"/></td>
<td><xsl:value-of select="@Owner"/></td>
</tr>
</xsl:for-each>
</table>
<p><a href="index.htm" target="_top">Home</a></p>
</body>
</html>
</xsl:template>
</xsl:stylesheet>
