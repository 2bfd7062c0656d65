<!DOCTYPE html>
<html>
<head><link rel="stylesheet" href="zug.css"><meta charset="utf-8"><title>Remote support: agent</title></head>
<body>
<h1 id="title">Support agent</h1>
<p id="result">%CGI:1%</p>
<p><a id="main" href="ZUG_Main.cgi?LoginKey=%CGI:0%">Main window</a></p>
</body>
</html>
