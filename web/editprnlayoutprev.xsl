<?xml version="1.0" encoding="UTF-8"?>
<!-- The printer setup page beside a preview (input: ActivePreview): the
     printer layout's fields (prnlayoutform.xsl) on the tabs "general",
     "margins" and "font", with the help frame. Save posts the layout built
     from the fields ("txml") with rqType "save" and the preview's ids into
     the hidden frame; the answer reloads the preview with that layout.
     Cancel posts rqType "cancel" and goes back to the preview. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:include href="prnlayoutform.xsl"/>
<xsl:output method="html" encoding="UTF-8" indent="no" doctype-system="about:legacy-compat"/>
<xsl:template match="/">
<xsl:variable name="p" select="/*"/>
<html lang="en">
<head>
<meta charset="utf-8"/>
<meta http-equiv="Cache-Control" content="no-cache"/>
<title>Printer Setup</title>
<link rel="stylesheet" href="style/xweb.css"/>
<link rel="stylesheet" href="style/config.css"/>
<link rel="stylesheet" href="style/itemeditor.css"/>
<link rel="stylesheet" href="style/editprn.css"/>
<script src="scripts/helper.js"></script>
<script src="scripts/prneditor.js"></script>
</head>
<body class="editor itemeditor prnsetup">
<form name="savetab" id="savetab" method="POST" action="showprnconfig.cgi" target="postFrame" autocomplete="off">
<input type="hidden" name="rqType" id="rqType" value="none"/>
<input type="hidden" name="txml" id="txml" value=""/>
<input type="hidden" name="tprnid" id="tprnid" value="{$p/@PrnId}"/>
<input type="hidden" name="tdocid" id="tdocid" value="{$p/@DocId}"/>
<input type="hidden" name="tcnxid" id="tcnxid" value="{$p/@CnxId}"/>
<div class="nameline">
<button type="button" id="btnSave" class="save">Save</button>
<button type="button" id="btnCancel">Cancel</button>
</div>
<div class="editbody">
<div class="editmain">
<div class="tabbar" role="tablist">
<span id="tab0" data-tab="0" role="tab" data-title="General" data-help="TabPrnGeneral" class="tab_on">general</span>
<span id="tab1" data-tab="1" role="tab" data-title="Paper Margins" data-help="TabPrnMargins" class="tab_off">margins</span>
<span id="tab2" data-tab="2" role="tab" data-title="Font" data-help="TabPrnFont" class="tab_off">font</span>
</div>
<div class="tabtitle" id="tabTitle" aria-live="polite"></div>
<div class="editslot">
<xsl:call-template name="PrnLayoutFields"/>
</div>
<div class="navbar">
<button type="button" id="btnPrev">Previous</button>
<button type="button" id="btnNext">Next</button>
</div>
</div>
<iframe name="helpFrame" class="helpframe" src="helpedt?page=helpedtprn" title="Help"></iframe>
</div>
</form>
<script type="application/json" id="EditorState"><xsl:text disable-output-escaping="yes">&lt;#EditorState&gt;</xsl:text></script>
<iframe name="postFrame" class="postframe" title="post"></iframe>
</body>
</html>
</xsl:template>
</xsl:stylesheet>
