#!/usr/bin/env bash
# Checks that the developer documents name only what exists: every repository path given in
# backticks (a word whose first part is a top-level entry of the repository, such as
# `src/core/engine` or `scripts/dev.sh test`) is there, and every word in backticks that looks like
# a type name (T followed by a capital, or a CamelCase word) is declared under src/ as a class,
# struct, enum or alias. Names followed by "()" or qualified with "::" are functions and are not
# checked. Usage: check-doc-paths.sh [REPOSITORY] (default: the repository holding this script).
set -u
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root" || exit 2
docs=(ARCHITECTURE.md CONTRIBUTING.md)
failures=0

fail() {
  echo "$1"
  failures=$((failures + 1))
}

# The inline code spans of a document, one a line; fenced blocks are left out.
spans() {
  awk '/^```/ { fenced = !fenced; next } !fenced' "$1" | grep -o '`[^`]*`' | tr -d '`'
}

is_declared() {
  grep -rqE "^[[:space:]]*((class|struct|enum( class)?) $1\b|using $1 =)" src
}

for doc in "${docs[@]}"; do
  if [ ! -f "$doc" ]; then
    fail "$doc: missing"
    continue
  fi
  while IFS= read -r span; do
    for word in $span; do
      # A path: its first part is a top-level entry of the repository (build trees are not).
      first="${word%%/*}"
      if [ "$first" != "$word" ] || [ -e "$word" ]; then
        if [ -n "$first" ] && [ -e "$first" ] && [ "$first" != build ]; then
          # Globs name at least one file.
          if ! compgen -G "$word" >/dev/null; then fail "$doc: no such path: $word"; fi
          continue
        fi
      fi
    done
    # A type name is the whole span.
    if [[ "$span" =~ ^(T[A-Z][A-Za-z0-9]*|[A-Z][a-z0-9]+([A-Z][A-Za-z0-9]*)+)$ ]]; then
      if ! is_declared "$span"; then fail "$doc: no type declared under src/: $span"; fi
    fi
  done < <(spans "$doc")
done

if [ "$failures" -gt 0 ]; then
  echo "check-doc-paths: $failures name(s) in the developer documents do not exist"
  exit 1
fi
echo "check-doc-paths: every path and type name in ${docs[*]} exists"
