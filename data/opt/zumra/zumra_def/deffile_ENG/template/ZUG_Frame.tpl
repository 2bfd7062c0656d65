<!DOCTYPE html>
<html>
<head><link rel="stylesheet" href="zug.css"><meta charset="utf-8"><title>Remote support: customer data</title></head>
<body>
<h1 id="title">Customer data</h1>
<p id="done">%CGI:2%</p>
<form id="custform" method="post" action="ZUG_Frame.cgi">
<input type="hidden" name="LoginKey" value="%CGI:0%">
<input type="hidden" name="WinName" value="CustSave">
<p>Company <input id="Comp" name="Comp" value='%CGI:4%'></p>
<p>Company reading <input id="CompKana" name="CompKana" value='%CGI:5%'></p>
<p>Division <input id="Dvsn" name="Dvsn" value='%CGI:6%'></p>
<p>Address <input id="Addres" name="Addres" value='%CGI:7%'></p>
<p>Building <input id="Buil" name="Buil" value='%CGI:8%'></p>
<p>Administrator <input id="AdminName" name="AdminName" value='%CGI:9%'></p>
<p>Administrator reading <input id="AdminKana" name="AdminKana" value='%CGI:10%'></p>
<p>Mail address <input id="Email" name="Email" value='%CGI:11%'></p>
<p>Post code <input id="PostNo" name="PostNo" value='%CGI:12%'></p>
<p>Telephone <input id="Tel" name="Tel" value='%CGI:13%'></p>
<p>Fax <input id="Fax" name="Fax" value='%CGI:14%'></p>
<p>Unique name <input id="Uniq" name="Uniq" value='%CGI:15%'></p>
<p>Country <input id="Country" name="Country" value='%CGI:16%'></p>
<p>Place <input id="Place" name="Place" value='%CGI:17%'></p>
<p>Building name <input id="BuilName" name="BuilName" value='%CGI:18%'></p>
<p>Engineer mail <input id="CEEmail" name="CEEmail" value='%CGI:19%'></p>
<p><button id="save" type="submit">Store</button></p>
</form>
<p><a id="main" href="ZUG_Main.cgi?LoginKey=%CGI:0%">Main window</a></p>
</body>
</html>
