<?xml version="1.0" encoding="UTF-8"?>
<!-- The connection profile editor: the profile named by the Response's
     EditConnection, in six tabs under its name line. The choice lists are
     the page's tags, filled in (escaped) by the server; the keyboard maps,
     terminal models and password state come as JSON blocks that
     scripts/editcnx.js reads. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="UTF-8" indent="no" doctype-system="about:legacy-compat"/>

<!-- A check box or radio button that is checked when test holds. -->
<xsl:template name="checked">
<xsl:param name="test"/>
<xsl:if test="$test"><xsl:attribute name="checked">checked</xsl:attribute></xsl:if>
</xsl:template>

<xsl:template match="/">
<xsl:variable name="edit" select="/Connections/Response/Data/EditConnection"/>
<xsl:variable name="op" select="string($edit/@Operation)"/>
<xsl:variable name="c" select="/Connections/Connection[@Id = $edit/@ConnName][1]"/>
<html lang="en">
<head>
<meta charset="utf-8"/>
<meta http-equiv="Cache-Control" content="no-cache"/>
<title>Connection settings</title>
<link rel="stylesheet" href="style/xweb.css"/>
<link rel="stylesheet" href="style/config.css"/>
<link rel="stylesheet" href="style/editcnx.css"/>
<script src="scripts/helper.js"></script>
<script src="scripts/editscr.js"></script>
<script src="scripts/editcnx.js"></script>
</head>
<body class="editor">
<table class="title"><tr>
<td><img src="images/home/iConnectionsSettings.gif" width="60" height="50" alt=""/></td>
<td><img src="images/home/connectionsSettings.gif" width="300" height="50" alt="administering connections"/></td>
</tr></table>
<xsl:choose>
<xsl:when test="not($c)">
<div class="empty">
<p class="nothing">This connection no longer exists.</p>
<p><a href="listcnxs">Back to the connections</a></p>
</div>
</xsl:when>
<xsl:otherwise>
<xsl:variable name="host" select="$c/Host"/>
<xsl:variable name="disp" select="$c/DisplayTerminal"/>
<xsl:variable name="prn" select="$c/PrinterTerminal"/>
<xsl:variable name="socks" select="$c/Socks"/>
<xsl:variable name="table" select="$c/CharacterTable"/>
<xsl:variable name="prefs" select="$c/ConnPrefs"/>
<xsl:variable name="external" select="translate($table/@UseExternalFile, 'TRUE', 'true') = 'true' or $table/@UseExternalFile = '1'"/>
<form name="frmEdit" id="frmEdit" method="POST" action="editcnxs" target="postFrame" autocomplete="off" data-op="{$op}">
<div class="nameline">
<label for="CNXNAME">Name</label>
<input type="text" name="CNXNAME" id="CNXNAME" size="34" maxlength="64" aria-describedby="nameHint">
<xsl:attribute name="value"><xsl:if test="$op = 'Copy'">New </xsl:if><xsl:value-of select="$c/@Name"/></xsl:attribute>
</input>
<input type="hidden" name="CNXID" value="{$c/@Id}"/>
<input type="hidden" name="rqType" value="none"/>
<xsl:text disable-output-escaping="yes">&lt;#CnxVersion&gt;</xsl:text>
<input type="hidden" name="rqSaveAction">
<xsl:attribute name="value"><xsl:choose>
<xsl:when test="$op = 'New'">Add</xsl:when>
<xsl:when test="$op = 'Copy'">Copy</xsl:when>
<xsl:otherwise>Modify</xsl:otherwise>
</xsl:choose></xsl:attribute>
</input>
<button type="button" id="btnSave" class="save"><xsl:if test="$op = 'View'"><xsl:attribute name="disabled">disabled</xsl:attribute></xsl:if>Save</button>
<button type="button" id="btnRemove" class="remove"><xsl:if test="$op != 'Edit'"><xsl:attribute name="disabled">disabled</xsl:attribute></xsl:if>Remove</button>
<span class="namehint" id="nameHint">Name: letters A-Z, digits, blanks and ( ) - . : ; _</span>
</div>
<div class="editbody">
<div class="editmain">
<div class="tabbar" role="tablist">
<span class="tab_on" role="tab" tabindex="0" data-tab="general" data-help="TabCnxGeneral">general</span>
<span class="tab_off" role="tab" tabindex="0" data-tab="host" data-help="TabCnxHost">host</span>
<span class="tab_off" role="tab" tabindex="0" data-tab="display" data-help="TabCnxDisplay">display</span>
<span class="tab_off" role="tab" tabindex="0" data-tab="printer" data-help="TabCnxPrinter">printer</span>
<span class="tab_off" role="tab" tabindex="0" data-tab="socks" data-help="TabCnxSocks">socks</span>
<span class="tab_off" role="tab" tabindex="0" data-tab="chartable" data-help="TabCnxCharTable">char table</span>
</div>

<div class="panel" role="tabpanel" data-panel="general">
<table class="fields">
<tr><th>Host type</th>
<td class="choices">
<label><input type="radio" name="Kind" id="KindTN3270" value="TN3270"><xsl:call-template name="checked"><xsl:with-param name="test" select="$c/@Kind = 'TN3270'"/></xsl:call-template></input> IBM Mainframe</label>
<label><input type="radio" name="Kind" id="KindTN5250" value="TN5250"><xsl:call-template name="checked"><xsl:with-param name="test" select="not($c/@Kind = 'TN3270')"/></xsl:call-template></input> IBM AS/400</label>
</td></tr>
<tr><th>Sessions</th>
<td class="choices">
<label><input type="checkbox" name="typScreen" id="typScreen"><xsl:call-template name="checked"><xsl:with-param name="test" select="contains($c/@Types, 'Screen')"/></xsl:call-template></input> Display</label>
<label><input type="checkbox" name="typPrinter" id="typPrinter"><xsl:call-template name="checked"><xsl:with-param name="test" select="contains($c/@Types, 'Printer')"/></xsl:call-template></input> Printer</label>
</td></tr>
</table>
</div>

<div class="panel" role="tabpanel" data-panel="host" hidden="hidden">
<table class="fields">
<tr><th><label for="Host">Host address</label></th>
<td><input type="text" name="Host" id="Host" size="34" maxlength="255" value="{$host/@Address}"/></td></tr>
<tr><th><label for="Port">Host port</label></th>
<td><input type="text" name="Port" id="Port" size="5" maxlength="5" inputmode="numeric" value="{$host/@Port}"/></td></tr>
<tr><th>Security</th>
<td class="choices">
<label><input type="checkbox" name="SSL" id="SSL"><xsl:call-template name="checked"><xsl:with-param name="test" select="translate($host/@SSL, 'TRUE', 'true') = 'true' or $host/@SSL = '1'"/></xsl:call-template></input> SSL</label>
<label><input type="checkbox" name="SSLVerify" id="SSLVerify" value="true"><xsl:call-template name="checked"><xsl:with-param name="test" select="not(translate($host/@SSLVerify, 'FALSE', 'false') = 'false' or $host/@SSLVerify = '0')"/></xsl:call-template></input> Verify the host certificate</label>
</td></tr>
<tr id="sslWarning"><th></th><td class="warn">The connection is not protected against a false host.</td></tr>
<tr><th><label for="SSLPin">Certificate fingerprint (SHA-256)</label></th>
<td><input type="text" name="SSLPin" id="SSLPin" size="40" maxlength="95" spellcheck="false" value="{$host/@SSLPin}"/></td></tr>
<tr><th>Options</th>
<td class="choices">
<label><input type="checkbox" name="KeepAlive" id="KeepAlive" value="true"><xsl:call-template name="checked"><xsl:with-param name="test" select="translate($host/@KeepAlive, 'TRUE', 'true') = 'true' or $host/@KeepAlive = '1'"/></xsl:call-template></input> Enable KeepAlive</label>
<label><input type="checkbox" name="Dump" id="Dump" value="true"><xsl:call-template name="checked"><xsl:with-param name="test" select="translate($host/@Dump, 'TRUE', 'true') = 'true' or $host/@Dump = '1'"/></xsl:call-template></input> Enable Dump</label>
<label><input type="checkbox" name="Host_Extended" id="Host_Extended" value="true"><xsl:call-template name="checked"><xsl:with-param name="test" select="translate($host/@Extended, 'TRUE', 'true') = 'true' or $host/@Extended = '1'"/></xsl:call-template></input> Extended</label>
</td></tr>
<tr class="signon"><th><label for="UserId">User ID</label></th>
<td><input type="text" name="UserId" id="UserId" size="16" maxlength="255" autocomplete="off" value="{$disp/@UserId}"/></td></tr>
<tr class="signon"><th><label for="Password">Password</label></th>
<td><input type="password" name="Password" id="Password" size="16" maxlength="255" autocomplete="new-password" value=""/>
<label class="clearpw" hidden="hidden"><input type="checkbox" name="ClearPassword" id="ClearPassword" value="true"/> Clear stored password</label></td></tr>
<tr><th><label for="GatewayIP">Gateway address</label></th>
<td><input type="text" name="GatewayIP" id="GatewayIP" size="16" maxlength="255" value="{$host/@GatewayIP}"/></td></tr>
<tr><th><label for="GatewayPort">Gateway port</label></th>
<td><input type="text" name="GatewayPort" id="GatewayPort" size="16" maxlength="5" inputmode="numeric" value="{$host/@GatewayPort}"/></td></tr>
</table>
</div>

<div class="panel" role="tabpanel" data-panel="display" hidden="hidden">
<table class="fields">
<tr><th><label for="TrmType">Terminal model</label></th>
<td><select name="TrmType" id="TrmType"></select>
<p class="choicenote" id="modelNote">3270: model 2 shows 24 rows of 80 columns, 3 has 32 rows, 4 has 43
rows, 5 has 27 rows of 132 columns; -E adds colours and highlighting. 5250: IBM-3180-2, IBM-3477-FC and -FG show
27 rows of 132 columns, the others 24 of 80. When a host writes a larger screen, zebsrv names the model that
fits.</p></td></tr>
<tr><th><label for="LUName">Device Name</label></th>
<td><input type="text" name="LUName" id="LUName" size="16" maxlength="255" value="{$disp/@LUName}"/></td></tr>
<tr><th><label for="ScreenLayout">Screen style</label></th>
<td><select name="ScreenLayout" id="ScreenLayout"><xsl:text disable-output-escaping="yes">&lt;#ScreenLayout&gt;</xsl:text></select></td></tr>
<tr><th><label for="KeyboardLayout">Keyboard map</label></th>
<td><select name="KeyboardLayout" id="KeyboardLayout"></select></td></tr>
<tr><th>Emulation</th>
<td class="choices"><xsl:text disable-output-escaping="yes">&lt;#EmulationKind&gt;</xsl:text>
<p class="choicenote" id="emulationNote"><b>Active</b>: the full emulator drawn in the page, with the keyboard map,
the status line, copy and paste, macros and file transfers (recommended).<br/>
<b>HTML</b>: the screen as a plain web page with input fields and a keypad, for a browser that cannot run the
emulator or for work with a screen reader.</p></td></tr>
<tr><th><label for="autoDisplaySession">Open at start</label></th>
<td><input type="text" name="autoDisplaySession" id="autoDisplaySession" size="3" maxlength="3" inputmode="numeric">
<xsl:attribute name="value"><xsl:choose><xsl:when test="string($prefs/@AutoDisplaySessions)"><xsl:value-of select="$prefs/@AutoDisplaySessions"/></xsl:when><xsl:otherwise>0</xsl:otherwise></xsl:choose></xsl:attribute>
</input> display sessions</td></tr>
</table>
</div>

<div class="panel" role="tabpanel" data-panel="printer" hidden="hidden">
<table class="fields">
<tr><th><label for="PrinterLU">Dev. Name</label></th>
<td><input type="text" name="PrinterLU" id="PrinterLU" size="16" maxlength="255" value="{$prn/@LUName}"/></td></tr>
<tr id="rowAsociated"><th>Association</th>
<td class="choices"><label><input type="checkbox" name="Asociated" id="Asociated" value="true"><xsl:call-template name="checked"><xsl:with-param name="test" select="translate($prn/@TNAssociated, 'TRUE', 'true') = 'true' or $prn/@TNAssociated = '1'"/></xsl:call-template></input> Associated with the display</label></td></tr>
<tr><th><label for="PrinterLayout">Local Printer</label></th>
<td><xsl:text disable-output-escaping="yes">&lt;#PrinterLayout&gt;</xsl:text></td></tr>
<tr><th>Open at start</th>
<td class="choices"><label><input type="checkbox" name="autoPrinterSession" id="autoPrinterSession" value="1"><xsl:call-template name="checked"><xsl:with-param name="test" select="string($prefs/@AutoPrinterSession) != '' and $prefs/@AutoPrinterSession != '0'"/></xsl:call-template></input> a printer session</label></td></tr>
</table>
</div>

<div class="panel" role="tabpanel" data-panel="socks" hidden="hidden">
<table class="fields">
<tr><th><label for="Socks_Version">Socks version</label></th>
<td><select name="Socks_Version" id="Socks_Version">
<xsl:call-template name="socksoption"><xsl:with-param name="v" select="'svNoSocks'"/><xsl:with-param name="sel" select="$socks/@Version"/></xsl:call-template>
<xsl:call-template name="socksoption"><xsl:with-param name="v" select="'svSocks4'"/><xsl:with-param name="sel" select="$socks/@Version"/></xsl:call-template>
<xsl:call-template name="socksoption"><xsl:with-param name="v" select="'svSocks4A'"/><xsl:with-param name="sel" select="$socks/@Version"/></xsl:call-template>
<xsl:call-template name="socksoption"><xsl:with-param name="v" select="'svSocks5'"/><xsl:with-param name="sel" select="$socks/@Version"/></xsl:call-template>
</select></td></tr>
<tr><th><label for="Socks_Host">Socks host address</label></th>
<td><input type="text" name="Socks_Host" id="Socks_Host" size="24" maxlength="255" value="{$socks/@Host}"/></td></tr>
<tr><th><label for="Socks_Port">Socks port</label></th>
<td><input type="text" name="Socks_Port" id="Socks_Port" size="5" maxlength="5" inputmode="numeric" value="{$socks/@Port}"/></td></tr>
<tr><th>Authentication</th>
<td class="choices"><label><input type="checkbox" name="Socks_Authentication" id="Socks_Authentication" value="saUsernamePassword"><xsl:call-template name="checked"><xsl:with-param name="test" select="$socks/@Authentication = 'saUsernamePassword'"/></xsl:call-template></input> Authentication by User Name and Password</label></td></tr>
<tr><th><label for="Socks_UserId">User ID</label></th>
<td><input type="text" name="Socks_UserId" id="Socks_UserId" size="16" maxlength="255" autocomplete="off" value="{$socks/@UserId}"/></td></tr>
<tr><th><label for="Socks_Password">Password</label></th>
<td><input type="password" name="Socks_Password" id="Socks_Password" size="16" maxlength="255" autocomplete="new-password" value=""/>
<label class="clearpw" hidden="hidden"><input type="checkbox" name="ClearSocksPassword" id="ClearSocksPassword" value="true"/> Clear stored password</label></td></tr>
</table>
</div>

<div class="panel" role="tabpanel" data-panel="chartable" hidden="hidden">
<table class="fields">
<tr><th><label><input type="radio" name="ChTableOrigin" id="OriginCodePage" value="codepage"><xsl:call-template name="checked"><xsl:with-param name="test" select="not($external)"/></xsl:call-template></input> Code page</label></th>
<td><select name="CodePage" id="CodePage"><xsl:text disable-output-escaping="yes">&lt;#CodePage&gt;</xsl:text></select></td></tr>
<tr><th><label><input type="radio" name="ChTableOrigin" id="OriginExternal" value="external"><xsl:call-template name="checked"><xsl:with-param name="test" select="$external"/></xsl:call-template></input> Character table file</label></th>
<td><select name="CharTableName" id="CharTableName"><xsl:text disable-output-escaping="yes">&lt;#CharTables&gt;</xsl:text></select></td></tr>
</table>
</div>

<div class="navbar">
<button type="button" id="btnPrev">Previous</button>
<button type="button" id="btnNext">Next</button>
</div>
</div>
<iframe name="helpFrame" class="helpframe" src="helpedt?page=helpedtcnx" title="Help"></iframe>
</div>
</form>
<xsl:text disable-output-escaping="yes">&lt;#Keyboard3270&gt;</xsl:text>
<xsl:text disable-output-escaping="yes">&lt;#Keyboard5250&gt;</xsl:text>
<xsl:text disable-output-escaping="yes">&lt;#TrmType3270&gt;</xsl:text>
<xsl:text disable-output-escaping="yes">&lt;#TrmType5250&gt;</xsl:text>
<xsl:text disable-output-escaping="yes">&lt;#PasswordState&gt;</xsl:text>
</xsl:otherwise>
</xsl:choose>
<iframe name="postFrame" class="postframe" title="post"></iframe>
</body>
</html>
</xsl:template>

<!-- One SOCKS version of the list, selected when it is the stored one. -->
<xsl:template name="socksoption">
<xsl:param name="v"/>
<xsl:param name="sel"/>
<option value="{$v}"><xsl:if test="string($sel) = $v"><xsl:attribute name="selected">selected</xsl:attribute></xsl:if><xsl:value-of select="$v"/></option>
</xsl:template>

</xsl:stylesheet>
