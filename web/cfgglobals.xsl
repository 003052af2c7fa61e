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
<div class="tabbar" role="tablist">
<span class="tab_on" role="tab" aria-selected="true" tabindex="0" data-help="TabGralDefault">defaults</span>
</div>
<div class="settingsbody">
<form name="frmAction" id="frmAction" class="panel" method="POST" action="cfgglobals" target="postFrame">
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
<iframe name="helpFrame" class="helpframe" src="helpedt?page=helpedtgen" title="Help"></iframe>
</div>
<iframe name="postFrame" class="postframe" title="post"></iframe>
</body>
</html>
</xsl:template>
</xsl:stylesheet>
