<?xml version="1.0" encoding="UTF-8"?>
<!-- The keyboard maps: a 3270 and a 5250 section, each the built-in maps in
     document order, then the others by name, with their actions
     (scripts/lists.js). Maps of any other kind are not listed. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="UTF-8" indent="no" doctype-system="about:legacy-compat"/>
<xsl:template match="/">
<html lang="en">
<head>
<meta charset="utf-8"/>
<title>Managing Keyboard</title>
<link rel="stylesheet" href="style/xweb.css"/>
<link rel="stylesheet" href="style/config.css"/>
<script src="scripts/lists.js"></script>
</head>
<body class="configlist">
<table class="title"><tr>
<td><img src="images/home/iKeyboardMappings.gif" width="60" height="50" alt=""/></td>
<td><img src="images/home/keyboardMappings.gif" width="300" height="50" alt="Managing Keyboard"/></td>
</tr></table>
<xsl:if test="/*/Response/@Unreadable"><p class="unreadable" role="alert" style="color:#b3261e;font-weight:bold;white-space:pre-line"><xsl:value-of select="/*/Response/@Unreadable"/></p></xsl:if>
<h2 class="section">3270 Keyboards</h2>
<table class="items">
<xsl:apply-templates select="/*/KeyboardMap[@Kind = 'TN3270' and @Owner = 'System']"/>
<xsl:apply-templates select="/*/KeyboardMap[@Kind = 'TN3270' and not(@Owner = 'System')]"><xsl:sort select="@Name"/></xsl:apply-templates>
</table>
<h2 class="section">5250 Keyboards</h2>
<table class="items">
<xsl:apply-templates select="/*/KeyboardMap[@Kind = 'TN5250' and @Owner = 'System']"/>
<xsl:apply-templates select="/*/KeyboardMap[@Kind = 'TN5250' and not(@Owner = 'System')]"><xsl:sort select="@Name"/></xsl:apply-templates>
</table>
<form class="import" id="frmImport" name="frmImport" method="POST" action="importitem.cgi" target="postFrame">
<input type="hidden" name="Type" value="KeyboardMaps"/>
<input type="hidden" name="FileName"/>
<input type="hidden" name="XML"/>
<label for="importFile">Import from a file…</label><input type="file" id="importFile" accept=".xml,.kbd"/>
<label for="importKind">Keyboard file (.kbd) for</label><select id="importKind"><option value="TN3270">3270</option><option value="TN5250">5250</option></select>
</form>
<form name="frmAction" id="frmAction" method="GET" action="editkeyb" data-idkey="KBDID" data-orikey="KBDIDORI" data-type="KeyboardMaps" data-kindkey="Kind"
  data-question="This action destroys the selected keyboard map.&#10;Confirm?">
<input type="hidden" name="rqType" value="none"/>
<input type="hidden" name="Kind"/>
<input type="hidden" name="KBDID"/>
<input type="hidden" name="KBDIDORI"/>
</form>
<iframe name="postFrame" class="postframe" title="answers"></iframe>
</body>
</html>
</xsl:template>
<xsl:template match="KeyboardMap">
<xsl:variable name="mine" select="@Owner = 'User' or not(@Owner) or (@Owner = 'Common' and translate(/*/Response/@SharedWrite, 'TRUE', 'true') = 'true')"/>
<tr class="item" data-id="{@Id}" data-kind="{@Kind}">
<td class="acts">
<img class="act" data-act="view" src="images/ilview.gif" width="16" height="16" alt="view" title="view map settings" role="button" tabindex="0"/>
<xsl:choose>
<xsl:when test="$mine"><img class="act" data-act="edit" src="images/iledit.gif" width="16" height="16" alt="edit" title="edit map settings" role="button" tabindex="0"/></xsl:when>
<xsl:otherwise><img class="act off" data-act="edit" src="images/ileditg.gif" width="16" height="16" alt="edit (not available)" title="edit map settings" aria-disabled="true"/></xsl:otherwise>
</xsl:choose>
<xsl:choose>
<xsl:when test="$mine"><img class="act" data-act="remove" src="images/ildelete.gif" width="16" height="16" alt="delete" title="delete this map" role="button" tabindex="0"/></xsl:when>
<xsl:otherwise><img class="act off" data-act="remove" src="images/ildeleteg.gif" width="16" height="16" alt="delete (not available)" title="delete this map" aria-disabled="true"/></xsl:otherwise>
</xsl:choose>
<img class="act" data-act="copy" src="images/ilduplicate.gif" width="16" height="16" alt="duplicate" title="duplicate map settings to modify" role="button" tabindex="0"/>
<img class="act" data-act="export" src="images/ilexport.gif" width="16" height="16" alt="export" title="export to a file" role="button" tabindex="0"/>
</td>
<td>
<a href="#" class="itemname" data-act="view"><xsl:value-of select="@Name"/></a><xsl:if test="@Owner = 'Common'"><xsl:text> </xsl:text><span class="sharedmark" title="shared with all users of this machine">shared</span></xsl:if>
</td>
</tr>
</xsl:template>
</xsl:stylesheet>
