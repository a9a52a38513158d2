<?php
// The logger's values page: the linear plug-in's table of published values
// (-v). values-viewer.php?refresh=1 reloads the table every second;
// values-viewer.php?fragment=1 answers with the table alone (what the
// refresh fetches).
require __DIR__ . '/lib/plugin.php';
$table = linear_page('-v');
if (isset($_GET['fragment'])) {
    header('Content-Type: text/html; charset=UTF-8');
    echo $table;
    exit;
}
$refresh = isset($_GET['refresh']);
?><!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<title>Values</title>
<link rel="stylesheet" href="host.css">
<script src="/javascript/jquery/jquery.min.js"></script>
<script src="host.js"></script>
</head>
<body>
<div class="host_header"><a href="inputs-configuration.php">Inputs configuration</a> <a href="values-viewer.php">Values</a>
<?php if ($refresh): ?><a href="values-viewer.php">Stop refreshing</a><?php else: ?><a href="values-viewer.php?refresh=1">Refresh every second</a><?php endif; ?>
</div>
<div class="host_content" id="values"><?= $table ?></div>
<?php if ($refresh): ?>
<script>
// The next request starts one second after the last answer, so slow answers
// never pile up.
function host_refresh_values() {
    $.get('values-viewer.php?fragment=1', function (data) { $('#values').html(data); })
        .always(function () { setTimeout(host_refresh_values, 1000); });
}
setTimeout(host_refresh_values, 1000);
</script>
<?php endif; ?>
</body>
</html>
