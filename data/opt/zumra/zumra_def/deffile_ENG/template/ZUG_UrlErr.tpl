<!DOCTYPE html>
<html>
<head><link rel="stylesheet" href="zug.css"><meta charset="utf-8"><title>Remote support: page refused</title></head>
<body>
<h1 id="title">This page cannot be opened this way</h1>
<p><a id="again" href="/signin.cgi">Sign in</a></p>
</body>
</html>
