<!DOCTYPE html>
<html>
<head><link rel="stylesheet" href="zug.css"><meta charset="utf-8"><title>Remote support: not logged in</title></head>
<body>
<h1 id="title">Not logged in</h1>
<p id="loginerr">%CGI:1%</p>
<p><a id="again" href="ZUG_StartUrl.cgi">Log in again</a></p>
</body>
</html>
