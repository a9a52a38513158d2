<?php
// The logger's input configuration page: the linear plug-in's page script
// (-j, which defines save_linear) and its settings form (-c), with the
// element id_load that receives the save command's answer.
require __DIR__ . '/lib/plugin.php';
$page_script = linear_page('-j');
$form = linear_page('-c');
?><!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<title>Inputs configuration</title>
<link rel="stylesheet" href="host.css">
<script src="/javascript/jquery/jquery.min.js"></script>
<script src="host.js"></script>
</head>
<body>
<div class="host_header"><a href="inputs-configuration.php">Inputs configuration</a> <a href="values-viewer.php">Values</a></div>
<div class="host_content">
<?= $page_script ?>
<?= $form ?>
<div id="id_load"></div>
</div>
</body>
</html>
