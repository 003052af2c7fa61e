<?xml version="1.0" encoding="UTF-8"?>
<!-- A small editor page built on itemeditor.xsl, for the tests of the
     shared page: two tabs, one field in each, and a hidden field its
     script adds on save. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:import href="itemeditor.xsl"/>
<xsl:variable name="item" select="/*/ScreenLayout[@Id = $ieId][1]"/>

<xsl:template match="/">
<xsl:call-template name="ItemEditorPage">
<xsl:with-param name="title" select="'Sample editor'"/>
<xsl:with-param name="scripts" select="'sample.js'"/>
<xsl:with-param name="action" select="'editscrs'"/>
<xsl:with-param name="nameKey" select="'SCRNAME'"/>
<xsl:with-param name="nameWidth" select="34"/>
<xsl:with-param name="name" select="$item/@Name"/>
<xsl:with-param name="idKey" select="'SCRID'"/>
<xsl:with-param name="oriKey" select="'SCRIDORI'"/>
<xsl:with-param name="tabs" select="'basic|Basic Colors;general|General'"/>
<xsl:with-param name="help" select="'helpedtscr'"/>
<xsl:with-param name="missing"><xsl:if test="not($item)">This screen style no longer exists.</xsl:if></xsl:with-param>
<xsl:with-param name="listPage" select="'listscrs'"/>
</xsl:call-template>
</xsl:template>

<xsl:template match="/" mode="ItemEditorBody">
<fieldset class="tabpage"><input type="text" name="FontName" id="FontName" value="{$item/Font/@Name}"/></fieldset>
<fieldset class="tabpage"><input type="text" name="FontSize" id="FontSize" value="{$item/Font/@Size}"/></fieldset>
</xsl:template>
</xsl:stylesheet>
