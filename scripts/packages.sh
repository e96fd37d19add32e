#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail
PACKAGES=(
  cmake g++ make ninja-build pkg-config lld
  libboost-dev libboost-regex-dev zlib1g-dev libexpat1-dev libcurl4-openssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  expat libxml2-utils dmidecode util-linux sg3-utils hdparm xorriso
  python3-pyftpdlib python3-openssl
  chromium chromium-driver python3-selenium
  libfreeipmi-dev openipmi ipmitool freeipmi-tools
  clang libclang-rt-14-dev clang-format
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
