<!DOCTYPE html>
<html>
<head><link rel="stylesheet" href="zug.css"><meta charset="utf-8"><title>Remote support: error</title></head>
<body class="errkind%CGI:2%">
<h1>Error</h1>
<p id="errmsg">%CGI:1%</p>
<p hidden id="kind">%CGI:2%</p>
<form id="custform" method="post" action="ZUG_Frame.cgi">
<input type="hidden" name="LoginKey" value='%CGI:3%'>
<input type="hidden" name="WinName" value="Cust">
<input type="hidden" name="Typed" value="1">
<input type="hidden" name="Comp" value='%CGI:4%'>
<input type="hidden" name="CompKana" value='%CGI:5%'>
<input type="hidden" name="Dvsn" value='%CGI:6%'>
<input type="hidden" name="Addres" value='%CGI:7%'>
<input type="hidden" name="Buil" value='%CGI:8%'>
<input type="hidden" name="AdminName" value='%CGI:9%'>
<input type="hidden" name="AdminKana" value='%CGI:10%'>
<input type="hidden" name="Email" value='%CGI:11%'>
<input type="hidden" name="PostNo" value='%CGI:12%'>
<input type="hidden" name="Tel" value='%CGI:13%'>
<input type="hidden" name="Fax" value='%CGI:14%'>
<input type="hidden" name="Uniq" value='%CGI:15%'>
<input type="hidden" name="Country" value='%CGI:16%'>
<input type="hidden" name="Place" value='%CGI:17%'>
<input type="hidden" name="BuilName" value='%CGI:18%'>
<input type="hidden" name="CEEmail" value='%CGI:19%'>
<table id="fields">
<tr><td>Company</td><td id="f4">%CGI:4%</td></tr>
<tr><td>Division</td><td id="f6">%CGI:6%</td></tr>
<tr><td>Address</td><td id="f7">%CGI:7%</td></tr>
<tr><td>Building</td><td id="f8">%CGI:8%</td></tr>
<tr><td>Administrator</td><td id="f9">%CGI:9%</td></tr>
<tr><td>Mail address</td><td id="f11">%CGI:11%</td></tr>
<tr><td>Post code</td><td id="f12">%CGI:12%</td></tr>
<tr><td>Telephone</td><td id="f13">%CGI:13%</td></tr>
<tr><td>Fax</td><td id="f14">%CGI:14%</td></tr>
<tr><td>Unique name</td><td id="f15">%CGI:15%</td></tr>
<tr><td>Country</td><td id="f16">%CGI:16%</td></tr>
<tr><td>Place</td><td id="f17">%CGI:17%</td></tr>
<tr><td>Building name</td><td id="f18">%CGI:18%</td></tr>
<tr><td>Engineer mail</td><td id="f19">%CGI:19%</td></tr>
</table>
</form>
<form id="pageform" method="post" action="%CGI:23%">
<input type="hidden" name="LoginKey" value='%CGI:22%'>
<input type="hidden" name="WinName" value='%CGI:24%'>
<input type="hidden" name="Typed" value="1">
<input type="hidden" name="MailSvr" value='%CGI:25%'>
<input type="hidden" name="MailTo" value='%CGI:26%'>
<input type="hidden" name="MailFrom" value='%CGI:27%'>
<input type="hidden" name="MailTimeout" value='%CGI:28%'>
<input type="hidden" name="MailRetry" value='%CGI:29%'>
<input type="hidden" name="MailRetryTerm" value='%CGI:30%'>
<p><button id="backpage" type="submit">Back to the form</button></p>
</form>
<p><a id="back" href="%CGI:0%">Back</a></p>
<p><button id="backform" type="submit" form="custform">Back to the form</button></p>
<p><a id="main" href="ZUG_Main.cgi?LoginKey=%CGI:22%">Main window</a></p>
</body>
</html>
