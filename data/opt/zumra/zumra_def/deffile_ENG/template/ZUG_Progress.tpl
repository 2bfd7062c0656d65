<!DOCTYPE html>
<html>
<head><link rel="stylesheet" href="zug.css"><meta charset="utf-8"><title>Remote support: progress</title>
<meta http-equiv="refresh" content="%CGI:4%">
</head>
<body>
<h1 id="title">Progress</h1>
<p>Operation of process <span id="id">%CGI:1%</span>: <span id="percent">%CGI:2%</span> %
(<span id="progress">%CGI:3%</span>)</p>
<p><a id="main" href="ZUG_Main.cgi?LoginKey=%CGI:0%">Main window</a></p>
</body>
</html>
