# Sourced by the app scripts: runs the program as a copy in a temporary home
# (the data archive lives beside it), whose XDG folders and documents list
# stand in for the real ones. Usage: kv_temp_home HOME KORVANE; sets $program.
kv_temp_home() {
    local home="$1"
    mkdir -p "$home/bin"
    cp "$2" "$home/bin/korvane"
    program="$home/bin/korvane"
    export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run" TMPDIR="$home/tmp"
    unset DISPLAY WAYLAND_DISPLAY XDG_DOCUMENTS_DIR
    mkdir -p "$XDG_RUNTIME_DIR" "$TMPDIR" "$XDG_CONFIG_HOME"
    chmod 700 "$XDG_RUNTIME_DIR"
    echo 'XDG_DOCUMENTS_DIR="$HOME/documents"' > "$XDG_CONFIG_HOME/user-dirs.dirs"
}
