<?xml version="1.0" encoding="UTF-8"?>
<!-- The start page: every connection profile with its running connections
     and the links that start new ones; then the running connections of
     profiles deleted meanwhile, under the name they were opened with. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="UTF-8" indent="no"
  doctype-system="about:legacy-compat"/>
<xsl:template match="/">
<html lang="en">
<head>
<meta charset="utf-8"/>
<title>Available Connections</title>
<link rel="stylesheet" href="style/xweb.css"/>
<link rel="stylesheet" href="style/titles.css"/>
<script src="scripts/startcnx.js"></script>
</head>
<body>
<table class="title"><tr>
<td><img src="images/home/iConnectTo.gif" width="60" height="50" alt=""/></td>
<td><img src="images/home/connectTo.gif" width="300" height="50" alt="Available Connections"/></td>
</tr></table>
<xsl:if test="/*/Response/@Unreadable"><p class="unreadable" role="alert" style="color:#b3261e;font-weight:bold;white-space:pre-line"><xsl:value-of select="/*/Response/@Unreadable"/></p></xsl:if>
<xsl:for-each select="//Connection">
<xsl:sort select="@Name"/>
<div class="connection">
  <div class="ConnName"><xsl:value-of select="@Name"/><xsl:if test="@Owner = 'Common'"><xsl:text> </xsl:text><span class="sharedmark" title="shared with all users of this machine">shared</span></xsl:if></div>
  <xsl:call-template name="started">
    <xsl:with-param name="sessions" select="EstabConnections/EstabConnection"/>
    <xsl:with-param name="name" select="@Name"/>
  </xsl:call-template>
  <div class="startnew">Start new
    <xsl:if test="DisplayTerminal"><xsl:text> </xsl:text><a href="#" class="cmid_link_small new" data-cnx="{@Id}" data-type="Screen"><img src="images/ilconscr.gif" width="16" height="16" alt=""/>display</a></xsl:if>
    <xsl:if test="PrinterTerminal"><xsl:text> </xsl:text><a href="#" class="cmid_link_small new" data-cnx="{@Id}" data-type="Printer"><img src="images/ilconprn.gif" width="16" height="16" alt=""/>printer</a></xsl:if>
    <xsl:if test="DisplayTerminal and PrinterTerminal"><xsl:text> </xsl:text><a href="#" class="cmid_link_small new" data-cnx="{@Id}" data-type="Screen Printer"><img src="images/ilconscr.gif" width="16" height="16" alt=""/><img src="images/ilconprn.gif" width="16" height="16" alt=""/>both</a></xsl:if>
  </div>
</div>
</xsl:for-each>
<xsl:for-each select="/*/EstabConnections">
<xsl:sort select="@Name"/>
<div class="connection gone">
  <div class="ConnName"><xsl:value-of select="@Name"/><xsl:text> </xsl:text><span class="gonemark">(connection deleted)</span></div>
  <xsl:call-template name="started">
    <xsl:with-param name="sessions" select="EstabConnection"/>
    <xsl:with-param name="name" select="@Name"/>
  </xsl:call-template>
</div>
</xsl:for-each>
<form name="frmOP" id="frmOP" method="POST" action="startcnxs" target="postFrame">
<input type="hidden" name="CNXID"/>
<input type="hidden" name="SessionID"/>
<input type="hidden" name="Op"/>
<input type="hidden" name="ConType"/>
</form>
<iframe name="postFrame" width="10" height="10" style="border:0" title="post"></iframe>
</body>
</html>
</xsl:template>

<!-- The running sessions of one connection (also of one deleted while they
     run), each with a link that shows it and a close icon. -->
<xsl:template name="started">
<xsl:param name="sessions"/>
<xsl:param name="name"/>
  <xsl:if test="$sessions">
    <div class="started">
      <div>Started Sessions (<xsl:value-of select="count($sessions)"/>)</div>
      <table class="t1">
      <xsl:for-each select="$sessions">
        <tr data-screen-layout="{@ScreenLayout}">
          <td><xsl:choose>
            <xsl:when test="@ConnType='Printer'"><img src="images/ilconprn.gif" width="16" height="16" alt="Printer" title="Printer session"/></xsl:when>
            <xsl:otherwise><img src="images/ilconscr.gif" width="16" height="16" alt="Screen" title="Display session"/></xsl:otherwise>
          </xsl:choose></td>
          <td><a href="#" class="cmid_link resume" data-session="{@CnxId}"><xsl:value-of select="$name"/> (<xsl:value-of select="position()"/>)</a></td>
          <td><xsl:choose><xsl:when test="translate(@IsConnected,'TRUE','true')='true'">Active</xsl:when><xsl:otherwise>Inactive</xsl:otherwise></xsl:choose></td>
          <td><xsl:value-of select="@StartedAt"/></td>
          <td><img src="images/ildelete.gif" width="16" height="16" alt="Close" class="close" data-session="{@CnxId}"
            title="Close this session" aria-label="Close this session" role="button" tabindex="0"/></td>
        </tr>
      </xsl:for-each>
      </table>
    </div>
  </xsl:if>
</xsl:template>
</xsl:stylesheet>
