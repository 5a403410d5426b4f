# Sourced by the benchmark scripts.
# tree PID: PID and every process below it, one per line.
tree() {
    ps -e -o pid=,ppid= | awk -v root="$1" '
        { parent[$1] = $2 }
        END {
            inside[root] = 1; grew = 1
            while (grew) { grew = 0; for (p in parent) if (!(p in inside) && (parent[p] in inside)) { inside[p] = 1; grew = 1 } }
            for (p in inside) print p
        }'
}
