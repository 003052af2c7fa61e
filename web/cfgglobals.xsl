<?xml version="1.0" encoding="UTF-8"?>
<!-- The global settings page: the user's default preferences. The lists of
     choices are the page's tags, filled in (escaped) by the server. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="UTF-8" indent="no" doctype-system="about:legacy-compat"/>
<xsl:template match="/">
<xsl:variable name="prefs" select="/Globals/ConnPrefs"/>
<html lang="en">
<head>
<meta charset="utf-8"/>
<meta http-equiv="Cache-Control" content="no-cache"/>
<title>my global settings</title>
<link rel="stylesheet" href="style/xweb.css"/>
<link rel="stylesheet" href="style/config.css"/>
<link rel="stylesheet" href="style/settings.css"/>
<script src="scripts/helper.js"></script>
<script src="scripts/cfgglobals.js"></script>
</head>
<body class="settings">
<table class="title"><tr>
<td><img src="images/home/iMyEnvironmentOptions.gif" width="60" height="50" alt=""/></td>
<td><img src="images/home/myEnvironmentOptions.gif" width="300" height="50" alt="my environment options"/></td>
</tr></table>
<xsl:if test="/*/Response/@Unreadable"><p class="unreadable" role="alert" style="color:#b3261e;font-weight:bold;white-space:pre-line"><xsl:value-of select="/*/Response/@Unreadable"/></p></xsl:if>
<xsl:variable name="admin" select="/*/Response/@Access = 'Admin'"/>
<xsl:variable name="openAdmin" select="$admin and /*/Response/Data/EditConnection/@Operation = 'EditFiles'"/>
<div class="tabbar" role="tablist">
<span id="tabDefaults" role="tab" tabindex="0" data-help="TabGralDefault" aria-controls="frmAction">
<xsl:attribute name="class"><xsl:choose><xsl:when test="$openAdmin">tab_off</xsl:when><xsl:otherwise>tab_on</xsl:otherwise></xsl:choose></xsl:attribute>
<xsl:attribute name="aria-selected"><xsl:value-of select="not($openAdmin)"/></xsl:attribute>defaults</span>
<xsl:if test="$admin">
<span id="tabAdmin" role="tab" tabindex="0" data-help="TabGralAdmin" aria-controls="frmAdd">
<xsl:attribute name="class"><xsl:choose><xsl:when test="$openAdmin">tab_on</xsl:when><xsl:otherwise>tab_off</xsl:otherwise></xsl:choose></xsl:attribute>
<xsl:attribute name="aria-selected"><xsl:value-of select="$openAdmin"/></xsl:attribute>administration</span>
</xsl:if>
</div>
<div class="settingsbody">
<form name="frmAction" id="frmAction" class="panel" method="POST" action="cfgglobals" target="postFrame" role="tabpanel">
<xsl:if test="$openAdmin"><xsl:attribute name="hidden">hidden</xsl:attribute></xsl:if>
<input type="hidden" name="rqType" value="Save"/>
<xsl:text disable-output-escaping="yes">&lt;#PrefsVersion&gt;</xsl:text>
<div class="settingshead">
<h2>Default Settings</h2>
<button type="button" id="btnSave" class="save">Save</button>
</div>
<xsl:text disable-output-escaping="yes">&lt;#SaveNotice&gt;</xsl:text>
<table class="settingsrows">
<tr>
<th><label for="ScreenLayout">Screen style</label></th>
<td><select name="ScreenLayout" id="ScreenLayout"><xsl:text disable-output-escaping="yes">&lt;#ScreenLayout&gt;</xsl:text></select></td>
</tr>
<tr>
<th><label for="PrinterLayout">Local printer</label></th>
<td><xsl:text disable-output-escaping="yes">&lt;#PrinterLayout&gt;</xsl:text></td>
</tr>
<tr>
<th><label for="KeyboardLayout3270">3270 Keyboard</label></th>
<td><select name="KeyboardLayout3270" id="KeyboardLayout3270"><xsl:text disable-output-escaping="yes">&lt;#KeyboardLayout3270&gt;</xsl:text></select></td>
</tr>
<tr>
<th><label for="KeyboardLayout5250">5250 Keyboard</label></th>
<td><select name="KeyboardLayout5250" id="KeyboardLayout5250"><xsl:text disable-output-escaping="yes">&lt;#KeyboardLayout5250&gt;</xsl:text></select></td>
</tr>
<tr>
<th>Emulation kind</th>
<td class="radios"><xsl:text disable-output-escaping="yes">&lt;#EmulationKind&gt;</xsl:text></td>
</tr>
<tr>
<th><label for="SessionTimeOut">Session Timeout</label></th>
<td><input type="text" name="SessionTimeOut" id="SessionTimeOut" size="5" maxlength="5" inputmode="numeric" aria-describedby="saveNotice">
<xsl:attribute name="value"><xsl:choose><xsl:when test="$prefs/@SessionTimeout"><xsl:value-of select="$prefs/@SessionTimeout"/></xsl:when><xsl:otherwise>30</xsl:otherwise></xsl:choose></xsl:attribute>
</input> minutes (1 to 1440)</td>
</tr>
</table>
</form>
<xsl:if test="$admin"><xsl:call-template name="administration"><xsl:with-param name="open" select="$openAdmin"/></xsl:call-template></xsl:if>
<iframe name="helpFrame" class="helpframe" src="helpedt?page=helpedtgen" title="Help"></iframe>
</div>
<iframe name="postFrame" class="postframe" title="post"></iframe>
</body>
</html>
</xsl:template>

<!-- The files of each kind with their items; "make shared" and "make
     private" only for a user who may write the shared folder. -->
<xsl:template name="administration">
<xsl:param name="open"/>
<xsl:variable name="write" select="translate(/*/Response/@SharedWrite, 'TRUE', 'true') = 'true'"/>
<form name="frmAdd" id="frmAdd" class="panel admin" method="POST" action="cfgglobals" target="postFrame" role="tabpanel">
<xsl:if test="not($open)"><xsl:attribute name="hidden">hidden</xsl:attribute></xsl:if>
<input type="hidden" name="rqType" value="none"/>
<input type="hidden" name="idxFile"/>
<input type="hidden" name="idxType"/>
<div class="settingshead"><h2>Profiles Administration</h2></div>
<xsl:text disable-output-escaping="yes">&lt;#MoveNotice&gt;</xsl:text>
<xsl:if test="not($write)"><p class="sharedro" id="sharedReadOnly">The shared profiles can be used but not changed: <xsl:value-of select="/*/Response/@SharedProblem"/>.</p></xsl:if>
<xsl:call-template name="kind"><xsl:with-param name="type" select="'Connections'"/><xsl:with-param name="label" select="'Connections'"/><xsl:with-param name="write" select="$write"/></xsl:call-template>
<xsl:call-template name="kind"><xsl:with-param name="type" select="'ScreenLayouts'"/><xsl:with-param name="label" select="'Screens'"/><xsl:with-param name="write" select="$write"/></xsl:call-template>
<xsl:call-template name="kind"><xsl:with-param name="type" select="'PrinterLayouts'"/><xsl:with-param name="label" select="'Printers'"/><xsl:with-param name="write" select="$write"/></xsl:call-template>
<xsl:call-template name="kind"><xsl:with-param name="type" select="'KeyboardMaps'"/><xsl:with-param name="label" select="'Keyboards'"/><xsl:with-param name="write" select="$write"/></xsl:call-template>
</form>
</xsl:template>

<xsl:template name="kind">
<xsl:param name="type"/>
<xsl:param name="label"/>
<xsl:param name="write"/>
<details class="profkind" open="open" data-type="{$type}">
<summary><xsl:value-of select="$label"/></summary>
<xsl:for-each select="/*/ConfigFile[@FileType = $type]">
<details class="proffile" open="open" data-owner="{@Owner}">
<summary><xsl:choose>
<xsl:when test="@Owner = 'Common'">Shared Profiles</xsl:when>
<xsl:when test="@Owner = 'User'">Private Profiles</xsl:when>
<xsl:otherwise>remote</xsl:otherwise>
</xsl:choose><xsl:text> </xsl:text><span class="proffilename">(<xsl:value-of select="@Url"/>)</span></summary>
<ul class="profitems">
<xsl:for-each select="ConfigFileContent">
<li data-id="{@Id}"><span class="profname"><xsl:value-of select="@Name"/></span><xsl:if test="@Kind"><xsl:text> </xsl:text><span class="profkindname">(<xsl:value-of select="@Kind"/>)</span></xsl:if>
<xsl:if test="$write and ../@Owner = 'User'"><xsl:text> </xsl:text><button type="button" class="move" data-rq="ShareItem" data-id="{@Id}" data-type="{$type}">make shared</button></xsl:if>
<xsl:if test="$write and ../@Owner = 'Common'"><xsl:text> </xsl:text><button type="button" class="move" data-rq="PrivItem" data-id="{@Id}" data-type="{$type}">make private</button></xsl:if>
</li>
</xsl:for-each>
<xsl:if test="not(ConfigFileContent)"><li class="profempty">(none)</li></xsl:if>
</ul>
</details>
</xsl:for-each>
</details>
</xsl:template>
</xsl:stylesheet>
