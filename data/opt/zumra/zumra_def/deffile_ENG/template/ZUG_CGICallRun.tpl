<!DOCTYPE html>
<html>
<head><link rel="stylesheet" href="zug.css"><meta charset="utf-8"><title>Remote support: agent</title>
<noscript><meta http-equiv="refresh" content="0;url=%CGI:2%"></noscript>
</head>
<body>
<h1 id="title">Support agent</h1>
<p id="underway" role="status">%CGI:1%</p>
<p><a id="run" href="%CGI:2%">Run it now</a></p>
<p><a id="main" href="ZUG_Main.cgi?LoginKey=%CGI:0%">Main window</a></p>
<script>location.replace(document.getElementById('run').href);</script>
</body>
</html>
