# Shared by the scripts: sourced, not run.

# The Debian mirror this machine installs from (its bookworm entry in the apt sources), so that
# what the scripts fetch comes from where the machine's own packages come from. apt knows its
# sources' addresses once it has read their lists; QVSCOPE_DEBIAN_MIRROR overrides it.
debian_mirror()
{
    if [ -n "${QVSCOPE_DEBIAN_MIRROR:-}" ]; then
        echo "$QVSCOPE_DEBIAN_MIRROR"
        return
    fi

    mirror=$(bookworm_source)

    if [ -z "$mirror" ]; then
        [ "$(id -u)" = 0 ] && sudo="" || sudo="sudo"
        $sudo apt-get update -q >/dev/null
        mirror=$(bookworm_source)
    fi

    if [ -z "$mirror" ]; then
        echo "No Debian 12 (bookworm) entry in the apt sources: set QVSCOPE_DEBIAN_MIRROR to a Debian mirror" >&2
        return 1
    fi

    echo "${mirror%/}"
}

# The address of the apt sources' bookworm entry, as far as apt has read its lists.
bookworm_source()
{
    apt-get indextargets --format '$(TARGET_OF) $(RELEASE) $(REPO_URI)' 2>/dev/null \
        | awk '$1 == "deb" && $2 == "bookworm" { print $3; exit }'
}

# Where the scripts keep what a fresh clone need not fetch or make again (the framework's
# source, a pristine Debian root): QVSCOPE_CACHE if set (scripts/test.sh --fresh sets an empty
# one), else /var/cache/qv-scope for root and the user's cache folder for anyone else.
cache_dir()
{
    if [ -n "${QVSCOPE_CACHE:-}" ]; then
        echo "$QVSCOPE_CACHE"
    elif [ "$(id -u)" = 0 ]; then
        echo /var/cache/qv-scope
    else
        echo "${XDG_CACHE_HOME:-$HOME/.cache}/qv-scope"
    fi
}
