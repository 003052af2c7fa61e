<?xml version="1.0" encoding="UTF-8"?>
<!-- The connection bar of the emulation frameset: one tab per running screen
     connection (also of a profile deleted meanwhile: the EstabConnections of
     the root, with the name it was opened with), one tab for all printer
     connections. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="UTF-8" indent="no"
  doctype-system="about:legacy-compat"/>
<xsl:template match="/">
<html lang="en">
<head>
<meta charset="utf-8"/>
<title>Connections</title>
<link rel="stylesheet" href="style/tablist1.css"/>
<script src="scripts/tablist.js"></script>
</head>
<body class="tablero">
<div class="tabs">
<xsl:for-each select="//EstabConnection[@ConnType='Screen']">
  <xsl:variable name="pos" select="count(preceding-sibling::EstabConnection[@ConnType='Screen']) + 1"/>
  <span>
    <xsl:attribute name="class"><xsl:choose><xsl:when test="translate(@Active,'TRUE','true')='true'">activo</xsl:when><xsl:otherwise>inactivo</xsl:otherwise></xsl:choose></xsl:attribute>
    <a href="#" class="tab" data-cnx="{@CnxId}" data-emukind="{@EmulationKind}" data-kind="{@Kind}"><xsl:value-of select="../../self::Connection/@Name | ../@Name"/> - (<xsl:value-of select="$pos"/>)</a>
    <img src="images/closetab.gif" width="12" height="12" alt="Close" class="close" data-close="{@CnxId}"
      title="Close this connection" aria-label="Close this connection" role="button" tabindex="0"/>
  </span>
</xsl:for-each>
<xsl:if test="//EstabConnection[@ConnType='Printer']">
  <span>
    <xsl:attribute name="class"><xsl:choose><xsl:when test="//EstabConnection[@ConnType='Printer' and translate(@Active,'TRUE','true')='true']">activo</xsl:when><xsl:otherwise>inactivo</xsl:otherwise></xsl:choose></xsl:attribute>
    <a href="#" class="tab" data-cnx="" data-emukind="" data-kind="">Printer Emulation</a>
    <img src="images/closetab.gif" width="12" height="12" alt="Close" class="close" data-close=""
      title="Close every printer connection" aria-label="Close every printer connection" role="button" tabindex="0"/>
  </span>
</xsl:if>
</div>
<xsl:for-each select="//EstabConnection[translate(@Active,'TRUE','true')='true'][1]">
<form name="cnnData" id="cnnData">
  <xsl:choose>
    <xsl:when test="@ConnType='Printer'">
      <input type="hidden" name="cnnName" value="emulator.cgi"/>
      <input type="hidden" name="cnnKind" value=""/>
      <input type="hidden" name="cID" value=""/>
    </xsl:when>
    <xsl:otherwise>
      <input type="hidden" name="cnnName" value="emulator.cgi?CnxId={@CnxId}&amp;emuKind={@EmulationKind}"/>
      <input type="hidden" name="cnnKind" value="{@EmulationKind}"/>
      <input type="hidden" name="cID" value="{@CnxId}"/>
    </xsl:otherwise>
  </xsl:choose>
  <input type="hidden" name="Kind" value="{@Kind}"/>
</form>
</xsl:for-each>
</body>
</html>
</xsl:template>
</xsl:stylesheet>
