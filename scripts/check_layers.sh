#!/bin/sh
# The source folders depend on each other in one direction, by their includes and by their linked symbols.
#
# Usage: check_layers.sh [OBJECT...]
# The objects are those the library's sources compiled to (CTest names them); without any, the
# objects of quarrix_core under build/ are used.
#
# Each folder includes only its own headers and the public headers of the folders below it, and
# has one public header of its own: its face, what the folders above use.  What only the folder
# itself uses lives in its private header (NAME_local.h), which no other source folder may
# include; the programs in tools/ use the faces alone.  The tests, benchmarks and fuzz targets
# are white-box and may include any header, private ones too, so they are not read here.  Includes are read as the compiler reads them: any spacing
# around '#' and 'include', quotes or angle brackets, and a quoted path is looked up beside the
# including file first, then under src/ (angle brackets: under src/ only), so
# "../draw/draw.h" counts as draw's header.  Comments are skipped.  An include whose name is a
# macro cannot be read and fails.  Then the objects: no object of a folder may refer to a symbol
# that only a higher folder or a sibling defines, so a declaration written out by hand instead
# of included is caught too.  An object whose folder cannot be told from its path fails, and so
# does an empty list: the check never passes on objects it did not see.
set -eu
# The objects, absolute; CTest hands a list of them as one argument, separated by ';'.
here=$(pwd)
for list in "$@"; do
    shift
    rest=$list
    while [ -n "$rest" ]; do
        object=${rest%%;*}
        case "$rest" in
        *\;*) rest=${rest#*;} ;;
        *) rest="" ;;
        esac
        case "$object" in
        "") ;;
        /*) set -- "$@" "$object" ;;
        *) set -- "$@" "$here/$object" ;;
        esac
    done
done
cd "$(dirname "$0")/.."

# A folder and its level, one a line: a folder may use the folders of a lower level.  The gaps
# leave room for a new folder between two others.
levels="
system 0
engine 10
map 20
game 30
lighting 40
match 45
draw 50
intro 60
replay 60
net 70
main 90
"

status=0

# Folders: each needs a level and one public header named as its subsystem; private headers end
# in _local.h, and the map's two lists (X-macro and table headers the data generator shares:
# terrain_list.h, team_list.h) are the map's own.
for dir in src/*/; do
    folder=$(basename "$dir")
    if ! echo "$levels" | grep -q "^$folder "; then
        echo "src/$folder: a folder without a level in scripts/check_layers.sh"
        status=1
        continue
    fi
    public=$(ls "$dir" | grep '\.h$' | grep -v '_local\.h$' |
        grep -v -e '^terrain_list\.h$' -e '^team_list\.h$' || true)
    if [ "$(echo "$public" | grep -c .)" -ne 1 ]; then
        echo "src/$folder: public headers: $(echo $public)"
        status=1
    fi
done

# Includes.  The awk program strips comments (tracking block comments, strings and character
# literals across lines), joins continued lines, reads each directive and resolves it.
# shellcheck disable=SC2086
awk -v levels="$levels" '
function level_of(f,    n, i, parts) {
    n = split(levels, parts, "\n")
    for (i = 1; i <= n; i++)
        if (split(parts[i], w, " ") == 2 && w[1] == f)
            return w[2]
    return ""
}
# a/b/../c/./d -> a/c/d; "" when it climbs above the start.
function normal(p,    n, i, k, parts, out, r) {
    n = split(p, parts, "/")
    k = 0
    for (i = 1; i <= n; i++) {
        if (parts[i] == "" || parts[i] == ".")
            continue
        if (parts[i] == "..") {
            if (k == 0)
                return ""
            k--
            continue
        }
        out[++k] = parts[i]
    }
    r = ""
    for (i = 1; i <= k; i++)
        r = r (i > 1 ? "/" : "") out[i]
    return r
}
function exists(p,    line, r) {
    r = (getline line < p) >= 0
    close(p)
    return r
}
function fail(msg) {
    print FILENAME ": " msg
    status = 1
}
# The code of a line without its comments; in_block carries a block comment to the next line.
function code_of(s,    out, i, c, n, quote) {
    out = ""
    n = length(s)
    i = 1
    while (i <= n) {
        c = substr(s, i, 1)
        if (in_block) {
            if (substr(s, i, 2) == "*/") {
                in_block = 0
                out = out " "
                i += 2
            } else {
                i++
            }
            continue
        }
        if (substr(s, i, 2) == "/*") {
            in_block = 1
            i += 2
            continue
        }
        if (substr(s, i, 2) == "//")
            break
        if (c == "\"" || c == "\047") {
            # A literal, copied whole; an include name in quotes is one too.
            quote = c
            out = out c
            i++
            while (i <= n && substr(s, i, 1) != quote) {
                if (substr(s, i, 1) == "\\") {
                    out = out substr(s, i, 2)
                    i += 2
                    continue
                }
                out = out substr(s, i, 1)
                i++
            }
            out = out quote
            i++
            continue
        }
        out = out c
        i++
    }
    return out
}
function check(line,    rest, name, open, close_at, dir, path, folder, header, level) {
    if (line !~ /^[ \t]*#[ \t]*include/)
        return
    rest = line
    sub(/^[ \t]*#[ \t]*include[ \t]*/, "", rest)
    open = substr(rest, 1, 1)
    if (open == "\"")
        close_at = index(substr(rest, 2), "\"")
    else if (open == "<")
        close_at = index(substr(rest, 2), ">")
    else
        close_at = 0
    if (close_at == 0) {
        fail("an include the layer check cannot read: " line)
        return
    }
    name = substr(rest, 2, close_at - 1)
    dir = FILENAME
    sub(/[^\/]*$/, "", dir)
    if (open == "\"" && exists(dir name))
        path = normal(dir name)
    else if (exists("src/" name))
        path = normal("src/" name)
    else
        return  # a system header
    if (path !~ /^src\/[^\/]+\/[^\/]+$/) {
        fail("includes " name ", which is outside the source folders")
        return
    }
    folder = path
    sub(/^src\//, "", folder)
    header = folder
    sub(/\/.*/, "", folder)
    if (folder == own)
        return
    if (header ~ /_local\.h$/) {
        fail("includes " header ", private to src/" folder)
        return
    }
    if (own == "tools")
        return  # a tool may use every face
    level = level_of(folder)
    if (level == "" || level + 0 >= own_level + 0)
        fail("includes " header ", which is not below src/" own)
}
FNR == 1 {
    own = FILENAME
    sub(/^src\//, "", own)
    sub(/\/.*/, "", own)
    own_level = own == "tools" ? "" : level_of(own)
    in_block = 0
    pending = ""
}
{
    text = pending $0
    if (text ~ /\\$/) {
        pending = substr(text, 1, length(text) - 1)
        next
    }
    pending = ""
    check(code_of(text))
}
END { exit status }
' src/*/*.cpp src/*/*.h tools/*.cpp || status=1

# Linked symbols.
if [ "$#" -eq 0 ]; then
    set -- $(find build -path '*quarrix_core.dir/src/*' -name '*.o' 2>/dev/null | sort)
    if [ "$#" -eq 0 ]; then
        echo "check_layers: no objects of quarrix_core under build/: build first (sh scripts/build.sh) or name them"
        exit 1
    fi
fi
for object in "$@"; do
    if [ ! -f "$object" ]; then
        echo "check_layers: no object $object"
        exit 1
    fi
done
symbols=$(mktemp)
trap 'rm -f "$symbols"' EXIT
if ! nm -P -A "$@" >"$symbols"; then
    echo "check_layers: nm cannot read the objects"
    exit 1
fi
if report=$(awk -v levels="$levels" '
function level_of(f,    n, i, parts, w) {
    n = split(levels, parts, "\n")
    for (i = 1; i <= n; i++)
        if (split(parts[i], w, " ") == 2 && w[1] == f)
            return w[2]
    return ""
}
{
    at = index($0, ": ")
    object = substr($0, 1, at - 1)
    split(substr($0, at + 2), field, " ")
    symbol = field[1]
    type = field[2]
    if (!(object in folder_of)) {
        source = object
        if (match(source, /src\/[a-z_0-9]+\/[^\/]+$/) == 0) {
            print object ": an object whose source folder the layer check cannot tell"
            status = 1
            folder_of[object] = ""
        } else {
            source = substr(source, RSTART)
            sub(/\.o(bj)?$/, "", source)
            f = source
            sub(/^src\//, "", f)
            sub(/\/.*/, "", f)
            folder_of[object] = f
            source_of[object] = source
        }
    }
    f = folder_of[object]
    if (f == "")
        next
    if (type == "U" || type == "w" || type == "v") {
        refs[++n_refs] = object SUBSEP symbol
    } else if (type ~ /^[A-Zu]$/) {
        if (!((symbol SUBSEP f) in defined)) {
            defined[symbol SUBSEP f] = 1
            definers[symbol] = definers[symbol] " " f
        }
    }
}
END {
    for (i = 1; i <= n_refs; i++) {
        split(refs[i], r, SUBSEP)
        object = r[1]
        symbol = r[2]
        if (!(symbol in definers))
            continue
        f = folder_of[object]
        own_level = level_of(f)
        nd = split(definers[symbol], d, " ")
        ok = 0
        for (k = 1; k <= nd; k++) {
            level = level_of(d[k])
            if (d[k] == f || (level != "" && own_level != "" && level + 0 < own_level + 0))
                ok = 1
        }
        if (!ok) {
            print source_of[object] ": refers to " symbol ", defined in src/" substr(definers[symbol], 2) ", which is not below src/" f
            status = 1
        }
    }
    exit status
}
' "$symbols"); then
    :
else
    status=1
fi
[ -z "$report" ] || printf '%s\n' "$report" | c++filt

[ "$status" -eq 0 ] && echo "check_layers: every include and every linked symbol points down"
exit "$status"
