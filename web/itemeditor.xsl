<?xml version="1.0" encoding="UTF-8"?>
<!-- What the item editor pages (screen styles, keyboard maps, printer
     layouts) share: the page head, the name line with Save and Remove, the
     hidden fields of a store request, the tab bar with Previous and Next,
     the help frame, the invisible frame the form posts into and the
     editor's state block. An editor sheet imports this one (xsl:import,
     first child of its xsl:stylesheet), calls the named template
     "ItemEditorPage" and fills its slots with templates of its own:
       match="/" mode="ItemEditorHead"   more elements of <head>
       match="/" mode="ItemEditorBody"   the editor, inside the form
       match="/" mode="ItemEditorAfter"  after the form (outside it)
     scripts/itemeditor.js gives the page its behaviour. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="UTF-8" indent="no" doctype-system="about:legacy-compat"/>

<!-- The request the page shows: Operation (New, Edit, View, Copy),
     ConnName (the Id of the item) and Version (the mark of the item as
     shown, posted back as ItemVersion). -->
<xsl:variable name="ieEdit" select="/*/Response/Data/EditConnection"/>
<xsl:variable name="ieOp" select="string($ieEdit/@Operation)"/>
<xsl:variable name="ieId" select="normalize-space($ieEdit/@ConnName)"/>

<!-- The empty slots; an editor sheet's own templates win. -->
<xsl:template match="/" mode="ItemEditorHead"/>
<xsl:template match="/" mode="ItemEditorBody"/>
<xsl:template match="/" mode="ItemEditorAfter"/>

<!-- The whole page.
     title      the window title
     icon       the title picture (60 by 50), banner the title text picture
                (300 by 50); either may be empty
     styles     more style sheets, names in web/style separated by blanks
     scripts    more scripts, names in web/scripts separated by blanks
                (loaded after helper.js and itemeditor.js)
     action     the page the form posts to (editscrs, editkeyb, editprnt)
     nameKey    the name field (SCRNAME, KBDNAME, PRNNAME) and nameWidth its
                size; name the item's stored name ("New " goes before it on
                a copy)
     idKey      the Id field (SCRID, KBDID, PRNID), oriKey the field of the
                Id shown (SCRIDORI...); id the item's Id (default: ConnName)
     tabs       "label|title;label|title;..." for a tabbed editor: tab n
                shows the form's n-th fieldset.tabpage; empty: no tabs
     help       the help page (helpedtscr, helpedtkeyb, helpedtprn)
     missing    when not empty, the page shows this text and a link back to
                listPage instead of the editor -->
<xsl:template name="ItemEditorPage">
<xsl:param name="title"/>
<xsl:param name="icon"/>
<xsl:param name="banner"/>
<xsl:param name="styles"/>
<xsl:param name="scripts"/>
<xsl:param name="action"/>
<xsl:param name="nameKey"/>
<xsl:param name="nameWidth" select="40"/>
<xsl:param name="name"/>
<xsl:param name="idKey"/>
<xsl:param name="oriKey"/>
<xsl:param name="id" select="$ieId"/>
<xsl:param name="tabs"/>
<xsl:param name="help"/>
<xsl:param name="missing"/>
<xsl:param name="listPage"/>
<html lang="en">
<head>
<meta charset="utf-8"/>
<meta http-equiv="Cache-Control" content="no-cache"/>
<title><xsl:value-of select="$title"/></title>
<link rel="stylesheet" href="style/xweb.css"/>
<link rel="stylesheet" href="style/config.css"/>
<link rel="stylesheet" href="style/itemeditor.css"/>
<xsl:call-template name="ieEach">
<xsl:with-param name="list" select="$styles"/>
<xsl:with-param name="kind" select="'style'"/>
</xsl:call-template>
<script src="scripts/helper.js"></script>
<script src="scripts/itemeditor.js"></script>
<xsl:call-template name="ieEach">
<xsl:with-param name="list" select="$scripts"/>
<xsl:with-param name="kind" select="'script'"/>
</xsl:call-template>
<xsl:apply-templates select="/" mode="ItemEditorHead"/>
</head>
<body>
<xsl:attribute name="class">editor itemeditor<xsl:if test="$ieOp = 'View'"> viewmode</xsl:if></xsl:attribute>
<xsl:if test="$icon or $banner">
<table class="title"><tr>
<xsl:if test="$icon"><td><img src="{$icon}" width="60" height="50" alt=""/></td></xsl:if>
<xsl:if test="$banner"><td><img src="{$banner}" width="300" height="50" alt="{$title}"/></td></xsl:if>
</tr></table>
</xsl:if>
<xsl:choose>
<xsl:when test="string($missing)">
<div class="empty">
<p class="nothing"><xsl:value-of select="$missing"/></p>
<xsl:if test="string($listPage)"><p><a href="{$listPage}">Back to the list</a></p></xsl:if>
</div>
</xsl:when>
<xsl:otherwise>
<form name="frmEdit" id="frmEdit" method="POST" action="{$action}" target="postFrame" autocomplete="off" data-op="{$ieOp}">
<div class="nameline">
<label for="{$nameKey}">Name</label>
<input type="text" name="{$nameKey}" id="{$nameKey}" size="{$nameWidth}" maxlength="64" spellcheck="false">
<xsl:if test="$ieOp = 'View'"><xsl:attribute name="readonly">readonly</xsl:attribute></xsl:if>
<xsl:attribute name="value"><xsl:if test="$ieOp = 'Copy'">New </xsl:if><xsl:value-of select="$name"/></xsl:attribute>
</input>
<input type="hidden" name="{$idKey}" id="{$idKey}" value="{$id}"/>
<input type="hidden" name="{$oriKey}" id="{$oriKey}" value="{$id}"/>
<input type="hidden" name="ItemVersion" id="ItemVersion" value="{$ieEdit/@Version}"/>
<input type="hidden" name="rqType" id="rqType" value="none"/>
<input type="hidden" name="rqSaveAction" id="rqSaveAction">
<xsl:attribute name="value"><xsl:choose>
<xsl:when test="$ieOp = 'New'">Add</xsl:when>
<xsl:when test="$ieOp = 'Copy'">Copy</xsl:when>
<xsl:otherwise>Modify</xsl:otherwise>
</xsl:choose></xsl:attribute>
</input>
<button type="button" id="btnSave" class="save"><xsl:if test="$ieOp = 'View'"><xsl:attribute name="disabled">disabled</xsl:attribute></xsl:if>Save</button>
<button type="button" id="btnRemove" class="remove"><xsl:if test="$ieOp != 'Edit'"><xsl:attribute name="disabled">disabled</xsl:attribute></xsl:if>Remove</button>
</div>
<xsl:if test="$ieOp = 'View'">
<p class="viewnote" role="note" id="viewNote">You are viewing this item: nothing here can be changed. To change it, choose Edit on the list, or Duplicate to make a copy of your own.</p>
</xsl:if>
<div class="editbody">
<div class="editmain">
<xsl:if test="string($tabs)">
<div class="tabbar" role="tablist">
<xsl:call-template name="ieTabs"><xsl:with-param name="list" select="$tabs"/></xsl:call-template>
</div>
<div class="tabtitle" id="tabTitle" aria-live="polite"></div>
</xsl:if>
<div class="editslot">
<xsl:apply-templates select="/" mode="ItemEditorBody"/>
</div>
<xsl:if test="string($tabs)">
<div class="navbar">
<button type="button" id="btnPrev">Previous</button>
<button type="button" id="btnNext">Next</button>
</div>
</xsl:if>
</div>
<xsl:if test="string($help)">
<iframe name="helpFrame" class="helpframe" src="helpedt?page={$help}" title="Help"></iframe>
</xsl:if>
</div>
</form>
<xsl:apply-templates select="/" mode="ItemEditorAfter"/>
<script type="application/json" id="EditorState"><xsl:text disable-output-escaping="yes">&lt;#EditorState&gt;</xsl:text></script>
</xsl:otherwise>
</xsl:choose>
<iframe name="postFrame" class="postframe" title="post"></iframe>
</body>
</html>
</xsl:template>

<!-- One tab per "label|title" of list (";" between them), numbered from 0. -->
<xsl:template name="ieTabs">
<xsl:param name="list"/>
<xsl:param name="n" select="0"/>
<xsl:variable name="head">
<xsl:choose>
<xsl:when test="contains($list, ';')"><xsl:value-of select="substring-before($list, ';')"/></xsl:when>
<xsl:otherwise><xsl:value-of select="$list"/></xsl:otherwise>
</xsl:choose>
</xsl:variable>
<xsl:if test="string($head)">
<xsl:variable name="label">
<xsl:choose>
<xsl:when test="contains($head, '|')"><xsl:value-of select="substring-before($head, '|')"/></xsl:when>
<xsl:otherwise><xsl:value-of select="$head"/></xsl:otherwise>
</xsl:choose>
</xsl:variable>
<xsl:variable name="caption">
<xsl:choose>
<xsl:when test="contains($head, '|')"><xsl:value-of select="substring-after($head, '|')"/></xsl:when>
<xsl:otherwise><xsl:value-of select="$head"/></xsl:otherwise>
</xsl:choose>
</xsl:variable>
<span role="tab" tabindex="0" id="tab{$n}" data-tab="{$n}" data-title="{$caption}">
<xsl:attribute name="class"><xsl:choose><xsl:when test="$n = 0">tab_on</xsl:when><xsl:otherwise>tab_off</xsl:otherwise></xsl:choose></xsl:attribute>
<xsl:value-of select="$label"/>
</span>
</xsl:if>
<xsl:if test="contains($list, ';')">
<xsl:call-template name="ieTabs">
<xsl:with-param name="list" select="substring-after($list, ';')"/>
<xsl:with-param name="n" select="$n + 1"/>
</xsl:call-template>
</xsl:if>
</xsl:template>

<!-- A <link> (kind "style") or <script> per blank-separated name of list. -->
<xsl:template name="ieEach">
<xsl:param name="list"/>
<xsl:param name="kind"/>
<xsl:variable name="rest" select="normalize-space($list)"/>
<xsl:if test="$rest">
<xsl:variable name="first">
<xsl:choose>
<xsl:when test="contains($rest, ' ')"><xsl:value-of select="substring-before($rest, ' ')"/></xsl:when>
<xsl:otherwise><xsl:value-of select="$rest"/></xsl:otherwise>
</xsl:choose>
</xsl:variable>
<xsl:choose>
<xsl:when test="$kind = 'style'"><link rel="stylesheet" href="style/{$first}"/></xsl:when>
<xsl:otherwise><script src="scripts/{$first}"></script></xsl:otherwise>
</xsl:choose>
<xsl:call-template name="ieEach">
<xsl:with-param name="list" select="substring-after($rest, ' ')"/>
<xsl:with-param name="kind" select="$kind"/>
</xsl:call-template>
</xsl:if>
</xsl:template>

</xsl:stylesheet>
