<?xml version="1.0" encoding="UTF-8"?>
<!-- The connection profiles: "Define new connection" first, then every
     profile by name with its actions (scripts/lists.js). With no profile it
     is the first-run page that leads to the first one, unless a document
     could not be read (Response/@Unreadable), which the page says. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="UTF-8" indent="no" doctype-system="about:legacy-compat"/>
<xsl:template match="/">
<html lang="en">
<head>
<meta charset="utf-8"/>
<title>administering connections</title>
<link rel="stylesheet" href="style/xweb.css"/>
<link rel="stylesheet" href="style/config.css"/>
<script src="scripts/lists.js"></script>
</head>
<body class="configlist">
<table class="title"><tr>
<td><img src="images/home/iConnectionsSettings.gif" width="60" height="50" alt=""/></td>
<td><img src="images/home/connectionsSettings.gif" width="300" height="50" alt="administering connections"/></td>
</tr></table>
<xsl:if test="/*/Response/@Unreadable"><p class="unreadable" role="alert" style="color:#b3261e;font-weight:bold;white-space:pre-line"><xsl:value-of select="/*/Response/@Unreadable"/></p></xsl:if>
<xsl:choose>
<xsl:when test="not(/*/Connection) and not(/*/Response/@Unreadable)">
<div class="empty">
<p class="nothing">No connection is set up yet.</p>
<p><a class="definenew" href="editcnxs">Define new connection</a></p>
<p>You need the host's name or address and its telnet port (23, or 992 with SSL).</p>
<p class="getstarted"><a href="help/getting-started.html" target="_blank" rel="noopener">Getting started</a></p>
</div>
</xsl:when>
<xsl:otherwise>
<a class="definenew" href="editcnxs">Define new connection</a>
<table class="items">
<xsl:for-each select="/*/Connection">
<xsl:sort select="@Name"/>
<xsl:variable name="mine" select="@Owner = 'User' or not(@Owner) or (@Owner = 'Common' and translate(/*/Response/@SharedWrite, 'TRUE', 'true') = 'true')"/>
<tr class="item" data-id="{@Id}" data-kind="{@Kind}">
<td class="acts">
<img class="act" data-act="view" src="images/ilview.gif" width="16" height="16" alt="view" title="view connection settings" role="button" tabindex="0"/>
<xsl:choose>
<xsl:when test="$mine"><img class="act" data-act="edit" src="images/iledit.gif" width="16" height="16" alt="edit" title="edit connection settings" role="button" tabindex="0"/></xsl:when>
<xsl:otherwise><img class="act off" data-act="edit" src="images/ileditg.gif" width="16" height="16" alt="edit (not available)" title="edit connection settings" aria-disabled="true"/></xsl:otherwise>
</xsl:choose>
<xsl:choose>
<xsl:when test="$mine"><img class="act" data-act="remove" src="images/ildelete.gif" width="16" height="16" alt="delete" title="delete this connection" role="button" tabindex="0"/></xsl:when>
<xsl:otherwise><img class="act off" data-act="remove" src="images/ildeleteg.gif" width="16" height="16" alt="delete (not available)" title="delete this connection" aria-disabled="true"/></xsl:otherwise>
</xsl:choose>
<img class="act" data-act="copy" src="images/ilduplicate.gif" width="16" height="16" alt="duplicate" title="duplicate connection settings to modify" role="button" tabindex="0"/>
<img class="act" data-act="export" src="images/ilexport.gif" width="16" height="16" alt="export" title="export to a file" role="button" tabindex="0"/>
</td>
<td>
<a href="#" class="itemname" data-act="view"><xsl:value-of select="@Name"/></a><xsl:if test="@Owner = 'Common'"><xsl:text> </xsl:text><span class="sharedmark" title="shared with all users of this machine">shared</span></xsl:if>
<div class="itemlines">
<div>Type <xsl:value-of select="@Kind"/>, assigned to <xsl:value-of select="Host/@Address"/> port <xsl:value-of select="Host/@Port"/></div>
<xsl:choose>
<xsl:when test="not(DisplayTerminal)"><div>Display terminal not defined</div></xsl:when>
<xsl:when test="normalize-space(DisplayTerminal/@LUName) != ''"><div>Device Name(s) <xsl:value-of select="DisplayTerminal/@LUName"/></div></xsl:when>
</xsl:choose>
<div><xsl:choose>
<xsl:when test="PrinterTerminal">Printer Device Name(s) <xsl:value-of select="PrinterTerminal/@LUName"/>
<xsl:if test="string(@Kind) != 'TN5250'"><xsl:choose><xsl:when test="translate(PrinterTerminal/@TNAssociated, 'TRUE', 'true') = 'true' or PrinterTerminal/@TNAssociated = '1'">, associated</xsl:when><xsl:otherwise>, not associated</xsl:otherwise></xsl:choose></xsl:if></xsl:when>
<xsl:otherwise>Printer terminal not defined</xsl:otherwise>
</xsl:choose></div>
</div>
</td>
</tr>
</xsl:for-each>
</table>
</xsl:otherwise>
</xsl:choose>
<form class="import" id="frmImport" name="frmImport" method="POST" action="importitem.cgi" target="postFrame">
<input type="hidden" name="Type" value="Connections"/>
<input type="hidden" name="FileName"/>
<input type="hidden" name="XML"/>
<label for="importFile">Import from a file…</label><input type="file" id="importFile" accept=".xml,.kbd"/>
</form>
<form name="frmAction" id="frmAction" method="GET" action="editcnxs" data-idkey="CNXID" data-type="Connections"
  data-question="This action destroys the selected connection.&#10;Confirm?">
<input type="hidden" name="rqType" value="none"/>
<input type="hidden" name="CNXID"/>
</form>
<iframe name="postFrame" class="postframe" title="answers"></iframe>
</body>
</html>
</xsl:template>
</xsl:stylesheet>
