<!DOCTYPE html>
<html>
<head><link rel="stylesheet" href="zug.css">
<meta charset="utf-8">
<meta http-equiv="refresh" content="0;URL=%CGI:0%">
<title>Remote support</title>
</head>
<body>
<p><a id="next" href="%CGI:0%">Continue</a></p>
<script>location.replace(document.getElementById("next").href);</script>
</body>
</html>
