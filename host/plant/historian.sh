# The plant's historian, sourced by scripts/plant: Debian's prometheus,
# unpacked into build-plant-debs/root (scripts/install-plant-deps), scraping
# the write_prometheus page of one or more collectors, and the readers of
# its query API that the check and the plots use.
#
# The collectors' samples carry the time at which collectd read them, and a
# series whose samples carry times is never marked stale: a logger that
# stops would stay drawn at its last value for the five minutes the
# historian looks back. The scrape therefore ignores those times
# (honor_timestamps: false): a sample is the scrape's, and a series that
# leaves the collector's page (Timeout intervals after its last read) is
# marked stale at the next scrape, a gap in every graph. The same holds for
# a historian that federates another.

historian_root=$root/build-plant-debs/root

# historian_config FILE RULES TARGET...: scrapes each collector's page
# every second; each value is named linear_value{instance, module,
# register}, the collector's item name split into the channel's source and
# register, and RULES attaches the labels.
historian_config() {
  local file=$1 rules=$2 t
  shift 2
  {
    echo "# The plant's historian: every collector's values, scraped every second."
    echo "global:"
    echo "  scrape_interval: 1s"
    echo "  scrape_timeout: 1s"
    echo "  evaluation_interval: 15s"
    echo "rule_files: [\"$rules\"]"
    echo "scrape_configs:"
    echo "  - job_name: plant"
    echo "    honor_labels: true"
    echo "    honor_timestamps: false"
    echo "    static_configs:"
    echo "      - targets:"
    for t in "$@"; do echo "          - \"$t\""; done
    echo "    metric_relabel_configs:"
    echo "      - source_labels: [__name__]"
    echo "        regex: collectd_modbus_gauge"
    echo "        target_label: __name__"
    echo "        replacement: linear_value"
    echo "      - source_labels: [type]"
    echo "        regex: '(.+)[.]reg([0-9]+)'"
    echo "        target_label: module"
    echo "        replacement: '\$1'"
    echo "      - source_labels: [type]"
    echo "        regex: '(.+)[.]reg([0-9]+)'"
    echo "        target_label: register"
    echo "        replacement: '\$2'"
    echo "      - regex: 'type|modbus'"
    echo "        action: labeldrop"
  } > "$file"
}

# federation_config FILE TARGET: a second historian holding everything the
# first one holds, read from its federation page every second.
federation_config() {
  {
    echo "# A historian over the plant's historian: its values, through federation."
    echo "global:"
    echo "  scrape_interval: 1s"
    echo "  scrape_timeout: 1s"
    echo "scrape_configs:"
    echo "  - job_name: federate"
    echo "    honor_labels: true"
    echo "    honor_timestamps: false"
    echo "    metrics_path: /federate"
    echo "    params:"
    echo "      'match[]': ['{__name__=~\"linear_.*\"}']"
    echo "    static_configs:"
    echo "      - targets: [\"$2\"]"
  } > "$1"
}

# historian_start NAME CONFIG DATA ADDRESS PORT LOG [COMMAND PREFIX...]:
# starts a historian in a session of its own (a child of this shell) and
# sets started_pid to its pid, or to nothing when it did not become ready
# (its log says why).
historian_start() {
  local name=$1 config=$2 data=$3 address=$4 port=$5 log=$6
  shift 6
  local w=$historian_root
  started_pid=
  (close_pipes; exec "$@" setsid "$w/usr/bin/prometheus" --config.file="$config" --storage.tsdb.path="$data" \
      --web.listen-address="$address:$port" --web.local-assets="$w/usr/share/prometheus/web/" \
      --web.console.templates="$w/etc/prometheus/consoles" \
      --web.console.libraries="$w/etc/prometheus/console_libraries" \
      --web.page-title="The plant's historian ($name)" \
      < /dev/null > "$log" 2>&1) &
  local pid=$! _
  for _ in $(seq 200); do
    grep -q 'Server is ready to receive web requests' "$log" 2>/dev/null && { started_pid=$pid; return 0; }
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  return 0
}

# historian_get URL QUERY [NAME=VALUE...]: the query API's answer, as
# HOST NAME TIME VALUE lines (NAME: the collector's item name), or fails.
historian_get() {
  local url=$1 path=$2
  shift 2
  local args=() a
  for a in "$@"; do args+=(--data-urlencode "$a"); done
  curl -sS --max-time 60 "${args[@]}" "$url/api/v1/$path" |
    jq -r 'if .status != "success" then error("the historian refused the query: \(.error)") else . end
           | .data.result[] | . as $s | .values[]
           | [$s.metric.instance, "\($s.metric.module).reg\($s.metric.register)", (.[0] | tostring), .[1]]
           | @tsv'
}

# historian_samples URL SECONDS: every raw sample of the last SECONDS.
historian_samples() {
  historian_get "$1" query "query=linear_value[$2s]"
}

# historian_points URL FROM TO STEP: the graph's points (what a user sees
# drawn: a stale series draws none).
historian_points() {
  historian_get "$1" query_range "query=linear_value" "start=$2" "end=$3" "step=$4"
}

# historian_plot POINTS MANIFEST DIR T0 T1 STEP: one PNG of each logger's
# channels from T0 to T1, DIR/LOGGER.png, from the graph's points, each
# channel titled by its label, in the order of the logger's map; the line
# breaks wherever two points lie more than two steps apart. DIR/LOGGER.dat
# keeps the points as the plotter read them.
historian_plot() {
  local points=$1 manifest=$2 dir=$3 t0=$4 t1=$5 step=$6 host
  mkdir -p "$dir"
  for host in $(cut -f1 "$points" | sort -u); do
    sort -t "$(printf '\t')" -k1,1 -k2,2V -k3,3n "$points" |
    awk -F'\t' -v host="$host" -v t0="$t0" -v t1="$t1" -v step="$step" -v dat="$dir/$host.dat" -v png="$dir/$host.png" '
      FNR == NR { if ($1 == host) label[$3] = $6; next }
      $1 == host { n = $2; if (!(n in count)) names[++k] = n; t[n, ++count[n]] = $3 - t0; v[n, count[n]] = $4 }
      function quoted(s) { gsub(/\x27/, "\x27\x27", s); return "\x27" s "\x27" }
      END {
        printf "set terminal pngcairo size 1000,500 noenhanced\nset output %s\n", quoted(png)
        printf "set title %s\nset xlabel \"seconds from the start of the plant\"\nset key outside right\nset grid\n", quoted(host)
        printf "set xrange [0:%.3f]\n", t1 - t0
        printf "plot "
        for (i = 1; i <= k; ++i) {
          n = names[i]
          for (j = 1; j <= count[n]; ++j) {
            if (j > 1 && t[n, j] - t[n, j - 1] > 2 * step) print "" > dat
            print t[n, j], v[n, j] > dat
          }
          printf "\n\n" > dat
          title = n (label[n] == "" ? "" : " " label[n])
          printf "%s%s index %d using 1:2 with lines title %s", (i > 1 ? ", \\\n     " : ""), quoted(dat), i - 1, quoted(title)
        }
        printf "\n"
      }' "$manifest" - > "$dir/$host.gp" &&
      gnuplot "$dir/$host.gp" 2> "$dir/$host.gnuplot.log" ||
      { echo "plant: could not draw $host: $(tail -n 3 "$dir/$host.gnuplot.log")" >&2; return 1; }
  done
}
