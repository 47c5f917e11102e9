<?php
// download.php: the batch endpoint of a Korvessa update server.
//
// The launcher fetches small files in batches: it POSTs the form field "files",
// a bzip2-compressed list of names joined by ";", each name being a manifest path
// (with "\" between folders) followed by ".bz2", e.g. "a.txt.bz2;data\b.pak.bz2".
// The answer is the named .bz2 files of this folder back to back, in list order,
// with nothing between them: the launcher finds where each file ends by the bzip2
// end-of-stream mark. A name that is refused or missing ends the body with one
// plain-text line "download.php: ...", which the launcher shows to the player.
// A list past KORV_MAX_LIST_BYTES decompressed or KORV_MAX_NAMES names is refused,
// and so, before any byte is sent, is a list that asks for more than the
// launcher ever puts in one batch (see KORV_MAX_FILE_BYTES).
//
// Requirements: PHP 8.1 or newer with the bz2 extension, and a temporary folder
// (sys_get_temp_dir()) that open_basedir lets it open. The script serves only
// regular .bz2 files below its own folder; files are streamed, never held in
// memory. packsmith publish copies this file next to files.xml.

declare(strict_types=1);

// A few bytes of bzip2 can stand for gigabytes: the list is decompressed no
// further than this, and longer lists are refused.
const KORV_MAX_LIST_BYTES = 8 * 1024 * 1024;
const KORV_MAX_NAMES = 100000;
// The launcher fetches a file of more than 10 MiB by a GET of its own and sends a
// batch once its files pass 20 MiB, so a batch it made never holds a larger file,
// a name twice or more than 30 MiB. Without these bounds a 170-byte list naming a
// 20 MB file 100,000 times streamed 2.4 GB, and nginx spooled it to disk for a
// client that read nothing.
const KORV_MAX_FILE_BYTES = 10485760;
const KORV_MAX_BATCH_BYTES = 31457280;

// Ends the request before any file was sent, with an HTTP status and one line.
function korv_fail_request(int $status, string $message): never
{
    http_response_code($status);
    header('Content-Type: text/plain; charset=utf-8');
    header('Cache-Control: no-store');
    // One write: a client shows the chunk in which it met the text.
    echo 'download.php: ' . $message . "\n";
    exit;
}

// A requested name as it can be shown in a message: control characters replaced,
// overlong names cut.
function korv_printable(string $name): string
{
    $name = preg_replace('/[\x00-\x1f\x7f]/', '?', $name) ?? '?';
    return strlen($name) > 200 ? substr($name, 0, 200) . '...' : $name;
}

// The posted list, decompressed; ends the request when it is no bzip2 or too long.
function korv_decompress_list(string $packed): string
{
    // bzdecompress has no output limit, and the bzip2.decompress filter expands a
    // whole read chunk at once. libbz2 reading through bzopen fills only the
    // buffer it is given; it needs a file, hence the temporary one.
    $file = tmpfile();
    if ($file === false || fwrite($file, $packed) !== strlen($packed) || !fflush($file)) {
        korv_fail_request(500, 'cannot write a temporary file');
    }
    $bz = @bzopen(stream_get_meta_data($file)['uri'], 'r');
    if ($bz === false) {
        korv_fail_request(500, 'cannot open a temporary file');
    }
    $list = '';
    while (strlen($list) <= KORV_MAX_LIST_BYTES) {
        $chunk = @bzread($bz, min(65536, KORV_MAX_LIST_BYTES + 1 - strlen($list)));
        if ($chunk === false) {
            korv_fail_request(400, 'the form field "files" is not a bzip2-compressed list');
        }
        if ($chunk === '') {
            break;
        }
        $list .= $chunk;
    }
    bzclose($bz);
    fclose($file);
    if (strlen($list) > KORV_MAX_LIST_BYTES) {
        korv_fail_request(400, 'the list of files is larger than 8 MiB');
    }
    return $list;
}

// The non-empty names of the list, in order; ends the request past the limit.
function korv_split_list(string $list): array
{
    // strtok, unlike explode, never holds more pieces than are kept.
    $names = [];
    for ($name = strtok($list, ';'); $name !== false; $name = strtok(';')) {
        if (count($names) === KORV_MAX_NAMES) {
            korv_fail_request(400, 'the list names more than ' . KORV_MAX_NAMES . ' files');
        }
        $names[] = $name;
    }
    return $names;
}

// The real path of a requested name, or null with the reason in $error.
function korv_resolve(string $base, string $name, ?string &$error): ?string
{
    $shown = korv_printable($name);
    $refused = "refused name: $shown";
    if (preg_match('/[\x00-\x1f\x7f]/', $name)) {
        $error = $refused;
        return null;
    }
    $rel = str_replace('\\', '/', $name);
    if ($rel === '' || $rel[0] === '/' || str_contains($rel, ':') || !str_ends_with($rel, '.bz2')) {
        $error = $refused;
        return null;
    }
    foreach (explode('/', $rel) as $part) {
        if ($part === '..') {
            $error = $refused;
            return null;
        }
    }
    $real = realpath($base . '/' . $rel);
    if ($real === false) {
        $error = "no such file: $shown";
        return null;
    }
    // A link inside the folder may not lead out of it.
    if (!str_starts_with($real, rtrim($base, '/') . '/')) {
        $error = $refused;
        return null;
    }
    if (!is_file($real)) {
        $error = "no such file: $shown";
        return null;
    }
    return $real;
}

// The name as the folder sees it: "\" or "/" between folders, no "." or empty parts.
function korv_normalized(string $name): string
{
    $parts = array_filter(explode('/', str_replace('\\', '/', $name)),
        fn(string $part): bool => $part !== '' && $part !== '.');
    return implode('/', $parts);
}

// The files to send, resolved in list order, each as [name, path or null, error].
// A name that is refused or missing ends the list: what comes before it is still
// served and then the reason. Ends the request when the list asks for more than a
// batch of the launcher's holds.
function korv_plan_batch(string $base, array $names): array
{
    $plan = [];
    $seen = [];
    $total = 0;
    foreach ($names as $name) {
        $error = null;
        $path = korv_resolve($base, $name, $error);
        $plan[] = [$name, $path, $error];
        if ($path === null) {
            break;
        }
        $shown = korv_printable($name);
        $key = korv_normalized($name);
        if (isset($seen[$key])) {
            korv_fail_request(400, "the list names $shown twice");
        }
        $seen[$key] = true;
        $size = @filesize($path);
        if ($size === false) {
            $plan[count($plan) - 1] = [$name, null, "cannot open: $shown"];
            break;
        }
        if ($size > KORV_MAX_FILE_BYTES) {
            korv_fail_request(400, "$shown is larger than 10 MiB (files that large are fetched "
                . 'one by one, not in a batch)');
        }
        $total += $size;
        if ($total > KORV_MAX_BATCH_BYTES) {
            korv_fail_request(400, 'the files of the list add up to more than 30 MiB');
        }
    }
    return $plan;
}

if (($_SERVER['REQUEST_METHOD'] ?? '') !== 'POST') {
    header('Allow: POST');
    korv_fail_request(405, 'only POST is allowed');
}
if (!function_exists('bzopen')) {
    korv_fail_request(500, 'the PHP bz2 extension is not installed on the server');
}
$packed = $_POST['files'] ?? null;
if (!is_string($packed) || $packed === '') {
    korv_fail_request(400, 'the form field "files" is missing (or the request was larger than '
        . 'post_max_size)');
}
$names = korv_split_list(korv_decompress_list($packed));
if (count($names) === 0) {
    korv_fail_request(400, 'the list of files is empty');
}

$base = realpath(__DIR__);
if ($base === false) {
    korv_fail_request(500, 'cannot resolve the script folder');
}
$plan = korv_plan_batch($base, $names);

// Stream straight to the client: no output buffer, no compression, no time limit
// (a batch of large files takes as long as the connection needs).
@ini_set('zlib.output_compression', '0');
while (ob_get_level() > 0) {
    if (!@ob_end_flush()) {
        break;
    }
}
@set_time_limit(0);
header('Cache-Control: no-store');
header('X-Content-Type-Options: nosniff');

$sent = 0;
foreach ($plan as [$name, $path, $error]) {
    $handle = $path === null ? false : @fopen($path, 'rb');
    $size = $handle === false ? -1 : (fstat($handle)['size'] ?? -1);
    // A file replaced since it was measured may not widen the batch.
    if ($handle !== false && ($size < 0 || $size > KORV_MAX_FILE_BYTES)) {
        fclose($handle);
        $handle = false;
    }
    if ($path !== null && $handle === false) {
        $error = 'cannot open: ' . korv_printable($name);
    }
    if ($handle === false) {
        if ($sent === 0) {
            header('Content-Type: text/plain; charset=utf-8');
        }
        echo 'download.php: ' . $error . "\n";
        exit;
    }
    if ($sent === 0) {
        header('Content-Type: application/octet-stream');
    }
    $passed = fpassthru($handle);
    fclose($handle);
    if ($passed !== $size) {
        echo "\ndownload.php: read error: " . korv_printable($name) . "\n";
        exit;
    }
    ++$sent;
    flush();
}
