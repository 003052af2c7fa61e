<?xml version="1.0" encoding="UTF-8"?>
<!-- The screen styles: the built-in ones first, each part sorted by name,
     with their actions (scripts/lists.js). -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="UTF-8" indent="no" doctype-system="about:legacy-compat"/>
<xsl:template match="/">
<html lang="en">
<head>
<meta charset="utf-8"/>
<title>Managing Screen</title>
<link rel="stylesheet" href="style/xweb.css"/>
<link rel="stylesheet" href="style/config.css"/>
<script src="scripts/lists.js"></script>
</head>
<body class="configlist">
<table class="title"><tr>
<td><img src="images/home/iScreenStyles.gif" width="60" height="50" alt=""/></td>
<td><img src="images/home/screenStyles.gif" width="300" height="50" alt="Managing Screen"/></td>
</tr></table>
<xsl:if test="/*/Response/@Unreadable"><p class="unreadable" role="alert" style="color:#b3261e;font-weight:bold;white-space:pre-line"><xsl:value-of select="/*/Response/@Unreadable"/></p></xsl:if>
<table class="items">
<xsl:apply-templates select="/*/ScreenLayout[@Owner = 'System']"><xsl:sort select="@Name"/></xsl:apply-templates>
<xsl:apply-templates select="/*/ScreenLayout[not(@Owner = 'System')]"><xsl:sort select="@Name"/></xsl:apply-templates>
</table>
<form class="import" id="frmImport" name="frmImport" method="POST" action="importitem.cgi" target="postFrame">
<input type="hidden" name="Type" value="ScreenLayouts"/>
<input type="hidden" name="FileName"/>
<input type="hidden" name="XML"/>
<label for="importFile">Import from a file…</label><input type="file" id="importFile" accept=".xml,.kbd"/>
</form>
<form name="frmAction" id="frmAction" method="GET" action="editscrs" data-idkey="SCRID" data-orikey="SCRIDORI" data-type="ScreenLayouts"
  data-question="This action destroys the selected screen.&#10;Confirm?">
<input type="hidden" name="rqType" value="none"/>
<input type="hidden" name="SCRID"/>
<input type="hidden" name="SCRIDORI"/>
</form>
<iframe name="postFrame" class="postframe" title="answers"></iframe>
</body>
</html>
</xsl:template>
<xsl:template match="ScreenLayout">
<xsl:variable name="mine" select="@Owner = 'User' or not(@Owner) or (@Owner = 'Common' and translate(/*/Response/@SharedWrite, 'TRUE', 'true') = 'true')"/>
<tr class="item" data-id="{@Id}" data-kind="{@Kind}">
<td class="acts">
<img class="act" data-act="view" src="images/ilview.gif" width="16" height="16" alt="view" title="view screen style" role="button" tabindex="0"/>
<xsl:choose>
<xsl:when test="$mine"><img class="act" data-act="edit" src="images/iledit.gif" width="16" height="16" alt="edit" title="edit screen style" role="button" tabindex="0"/></xsl:when>
<xsl:otherwise><img class="act off" data-act="edit" src="images/ileditg.gif" width="16" height="16" alt="edit (not available)" title="edit screen style" aria-disabled="true"/></xsl:otherwise>
</xsl:choose>
<xsl:choose>
<xsl:when test="$mine"><img class="act" data-act="remove" src="images/ildelete.gif" width="16" height="16" alt="delete" title="delete this screen style" role="button" tabindex="0"/></xsl:when>
<xsl:otherwise><img class="act off" data-act="remove" src="images/ildeleteg.gif" width="16" height="16" alt="delete (not available)" title="delete this screen style" aria-disabled="true"/></xsl:otherwise>
</xsl:choose>
<img class="act" data-act="copy" src="images/ilduplicate.gif" width="16" height="16" alt="duplicate" title="duplicate screen style to modify" role="button" tabindex="0"/>
<img class="act" data-act="export" src="images/ilexport.gif" width="16" height="16" alt="export" title="export to a file" role="button" tabindex="0"/>
</td>
<td>
<a href="#" class="itemname" data-act="view"><xsl:value-of select="@Name"/></a><xsl:if test="@Owner = 'Common'"><xsl:text> </xsl:text><span class="sharedmark" title="shared with all users of this machine">shared</span></xsl:if>
<div class="itemlines">
<div>Font <xsl:value-of select="General/Font/@Name"/> size <xsl:choose><xsl:when test="translate(General/Font/@Auto, 'TRUE', 'true') = 'true' or General/Font/@Auto = '1'">auto</xsl:when><xsl:otherwise><xsl:value-of select="General/Font/@Size"/> points</xsl:otherwise></xsl:choose>, character spacing <xsl:value-of select="General/Font/@ChSpacing"/></div>
<div>Reverse video <xsl:value-of select="General/Screen/@ReverseVideo"/>, Unprotected fields mode <xsl:value-of select="General/Screen/@UnprotectedField"/>, Cursor mode <xsl:value-of select="General/Screen/@Cursor"/></div>
</div>
</td>
</tr>
</xsl:template>
</xsl:stylesheet>
