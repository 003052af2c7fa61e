<?xml version="1.0" encoding="UTF-8"?>
<!-- The screen style popup of the toolbar: one row per screen style; the
     current style (by Id, else the default style) is marked. A click sets the
     style in the emulator page that owns the popup frame. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="UTF-8" indent="no" doctype-system="about:legacy-compat"/>
<xsl:variable name="upper" select="'ABCDEFGHIJKLMNOPQRSTUVWXYZ'"/>
<xsl:variable name="lower" select="'abcdefghijklmnopqrstuvwxyz'"/>
<xsl:variable name="current">
  <xsl:choose>
    <xsl:when test="string(/*/@current) != ''"><xsl:value-of select="translate(/*/@current, $lower, $upper)"/></xsl:when>
    <xsl:otherwise><xsl:value-of select="translate(/*/@default, $lower, $upper)"/></xsl:otherwise>
  </xsl:choose>
</xsl:variable>
<xsl:template match="/">
<html lang="en">
<head>
<meta charset="utf-8"/>
<title>Screen styles</title>
<link rel="stylesheet" href="style/popup.css"/>
<script src="scripts/popupmenu.js"></script>
</head>
<body class="popupmenu" data-rows="{count(/*/ScreenLayout)}">
<table class="popupmenu">
<xsl:for-each select="/*/ScreenLayout">
  <xsl:variable name="isCurrent" select="$current != '' and translate(@Id, $lower, $upper) = $current"/>
  <tr data-call="setScreenStyle" data-arg="{@Id}">
    <xsl:if test="$isCurrent"><xsl:attribute name="class">current</xsl:attribute></xsl:if>
    <td class="mark"><xsl:if test="$isCurrent"><img src="images/menuforward.gif" width="8" height="8" alt="Current"/></xsl:if></td>
    <td><xsl:choose>
      <xsl:when test="$isCurrent"><b><xsl:value-of select="@Name"/></b></xsl:when>
      <xsl:otherwise><xsl:value-of select="@Name"/></xsl:otherwise>
    </xsl:choose></td>
  </tr>
</xsl:for-each>
</table>
</body>
</html>
</xsl:template>
</xsl:stylesheet>
