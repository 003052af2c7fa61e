<?xml version="1.0" encoding="UTF-8"?>
<!-- The printer layout editor (editprnt): the shared item editor page with
     the printer layout's fields (prnlayoutform.xsl) on three tabs. The
     layout shown is the one the Response names; a new layout is the
     template of baseprinter.xml. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:import href="itemeditor.xsl"/>
<xsl:include href="prnlayoutform.xsl"/>
<xsl:output method="html" encoding="UTF-8" indent="no" doctype-system="about:legacy-compat"/>
<xsl:variable name="item" select="/*/PrinterLayout[@Id = $ieId][1]"/>

<xsl:template match="/">
<xsl:call-template name="ItemEditorPage">
<xsl:with-param name="title" select="'Local Printer'"/>
<xsl:with-param name="icon" select="'images/home/iPrintingPreferences.gif'"/>
<xsl:with-param name="banner" select="'images/home/printingPreferences.gif'"/>
<xsl:with-param name="styles" select="'editprn.css'"/>
<xsl:with-param name="scripts" select="'prneditor.js'"/>
<xsl:with-param name="action" select="'editprnt'"/>
<xsl:with-param name="nameKey" select="'PRNNAME'"/>
<xsl:with-param name="nameWidth" select="40"/>
<xsl:with-param name="name" select="$item/@Name"/>
<xsl:with-param name="idKey" select="'PRNID'"/>
<xsl:with-param name="oriKey" select="'PRNIDORI'"/>
<xsl:with-param name="tabs" select="'general|General;paper margins|Paper Margins;font|Font'"/>
<xsl:with-param name="help" select="'helpedtprn'"/>
<xsl:with-param name="missing"><xsl:if test="not($item)">This printer layout no longer exists.</xsl:if></xsl:with-param>
<xsl:with-param name="listPage" select="'listprnt'"/>
</xsl:call-template>
</xsl:template>

<xsl:template match="/" mode="ItemEditorBody">
<xsl:call-template name="PrnLayoutFields"/>
</xsl:template>
</xsl:stylesheet>
