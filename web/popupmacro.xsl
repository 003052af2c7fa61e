<?xml version="1.0" encoding="UTF-8"?>
<!-- The macro popup of the toolbar: a first row that opens the macro editor,
     then one row per macro of the posted list; the current macro (by Name)
     is marked. A click plays the macro in the emulator page that owns the
     popup frame. The frame counts two rows more than the macros. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="UTF-8" indent="no" doctype-system="about:legacy-compat"/>
<xsl:variable name="current">
  <xsl:choose>
    <xsl:when test="string(/*/@current) != ''"><xsl:value-of select="/*/@current"/></xsl:when>
    <xsl:otherwise><xsl:value-of select="/*/@default"/></xsl:otherwise>
  </xsl:choose>
</xsl:variable>
<xsl:template match="/">
<html lang="en">
<head>
<meta charset="utf-8"/>
<title>Macros</title>
<link rel="stylesheet" href="style/popup.css"/>
<script src="scripts/popupmenu.js"></script>
</head>
<body class="popupmenu" data-rows="{count(/*/Macro) + 2}">
<table class="popupmenu">
<tr data-call="ShowMacroEditor"><td class="mark"></td><td>Edit...</td></tr>
<xsl:for-each select="/*/Macro">
  <xsl:variable name="isCurrent" select="$current != '' and string(@Name) = $current"/>
  <tr data-call="playSelectedMacro" data-arg="{@Name}">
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
