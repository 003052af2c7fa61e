<?xml version="1.0" encoding="UTF-8"?>
<!-- The printer layouts: "Define new Local Printer" first, then every layout
     by name with its actions (scripts/lists.js). -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="UTF-8" indent="no" doctype-system="about:legacy-compat"/>
<xsl:template match="/">
<html lang="en">
<head>
<meta charset="utf-8"/>
<title>Managing Printers</title>
<link rel="stylesheet" href="style/xweb.css"/>
<link rel="stylesheet" href="style/config.css"/>
<script src="scripts/lists.js"></script>
</head>
<body class="configlist">
<table class="title"><tr>
<td><img src="images/home/iPrintingPreferences.gif" width="60" height="50" alt=""/></td>
<td><img src="images/home/printingPreferences.gif" width="300" height="50" alt="Managing Printers"/></td>
</tr></table>
<xsl:if test="/*/Response/@Unreadable"><p class="unreadable" role="alert" style="color:#b3261e;font-weight:bold;white-space:pre-line"><xsl:value-of select="/*/Response/@Unreadable"/></p></xsl:if>
<a class="definenew" href="editprnt">Define new Local Printer</a>
<table class="items">
<xsl:apply-templates select="/*/PrinterLayout"><xsl:sort select="@Name"/></xsl:apply-templates>
</table>
<form class="import" id="frmImport" name="frmImport" method="POST" action="importitem.cgi" target="postFrame">
<input type="hidden" name="Type" value="PrinterLayouts"/>
<input type="hidden" name="FileName"/>
<input type="hidden" name="XML"/>
<label for="importFile">Import from a file…</label><input type="file" id="importFile" accept=".xml,.kbd"/>
</form>
<form name="frmAction" id="frmAction" method="GET" action="editprnt" data-idkey="PRNID" data-orikey="PRNIDORI" data-type="PrinterLayouts"
  data-question="This action destroys the selected printer.&#10;Confirm?">
<input type="hidden" name="rqType" value="none"/>
<input type="hidden" name="PRNID"/>
<input type="hidden" name="PRNIDORI"/>
</form>
<iframe name="postFrame" class="postframe" title="answers"></iframe>
</body>
</html>
</xsl:template>
<xsl:template match="PrinterLayout">
<xsl:variable name="mine" select="@Owner = 'User' or not(@Owner) or (@Owner = 'Common' and translate(/*/Response/@SharedWrite, 'TRUE', 'true') = 'true')"/>
<tr class="item" data-id="{@Id}" data-kind="{@Kind}">
<td class="acts">
<img class="act" data-act="view" src="images/ilview.gif" width="16" height="16" alt="view" title="view printer settings" role="button" tabindex="0"/>
<xsl:choose>
<xsl:when test="$mine"><img class="act" data-act="edit" src="images/iledit.gif" width="16" height="16" alt="edit" title="edit printer settings" role="button" tabindex="0"/></xsl:when>
<xsl:otherwise><img class="act off" data-act="edit" src="images/ileditg.gif" width="16" height="16" alt="edit (not available)" title="edit printer settings" aria-disabled="true"/></xsl:otherwise>
</xsl:choose>
<xsl:choose>
<xsl:when test="$mine"><img class="act" data-act="remove" src="images/ildelete.gif" width="16" height="16" alt="delete" title="delete this printer" role="button" tabindex="0"/></xsl:when>
<xsl:otherwise><img class="act off" data-act="remove" src="images/ildeleteg.gif" width="16" height="16" alt="delete (not available)" title="delete this printer" aria-disabled="true"/></xsl:otherwise>
</xsl:choose>
<img class="act" data-act="copy" src="images/ilduplicate.gif" width="16" height="16" alt="duplicate" title="duplicate printer settings to modify" role="button" tabindex="0"/>
<img class="act" data-act="export" src="images/ilexport.gif" width="16" height="16" alt="export" title="export to a file" role="button" tabindex="0"/>
</td>
<td>
<a href="#" class="itemname" data-act="view"><xsl:value-of select="@Name"/></a><xsl:if test="@Owner = 'Common'"><xsl:text> </xsl:text><span class="sharedmark" title="shared with all users of this machine">shared</span></xsl:if>
<div class="itemlines">
<div>Printer <xsl:value-of select="@Printer"/></div>
<div>Orientation <xsl:choose><xsl:when test="translate(@Orientation, 'LANDSCPE', 'landscpe') = 'polandscape'">Landscape</xsl:when><xsl:otherwise>Portrait</xsl:otherwise></xsl:choose>, <xsl:value-of select="@Lines"/> lines <xsl:value-of select="@Columns"/> columns, spacing <xsl:value-of select="@Space"/> characters</div>
</div>
</td>
</tr>
</xsl:template>
</xsl:stylesheet>
