<?xml version="1.0" encoding="UTF-8"?>
<!-- The connections list when there is no profile yet. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="UTF-8" indent="no" doctype-system="about:legacy-compat"/>
<xsl:template match="/">
<html lang="en">
<head><meta charset="utf-8"/><title>Connections settings</title>
<link rel="stylesheet" href="style/xweb.css"/></head>
<body><p>No connection is set up yet.</p></body>
</html>
</xsl:template>
</xsl:stylesheet>
