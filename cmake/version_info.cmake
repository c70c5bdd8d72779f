# Writes the build's version record; run at every build so the date is the build's own.
string(TIMESTAMP PW_VERSION_DATE "%Y%m%d")
string(TIMESTAMP PW_BUILD_DATE "%Y-%m-%d")
string(TIMESTAMP PW_BUILD_DATETIME "%Y-%m-%d %H:%M:%S")
file(WRITE "${OUT}.tmp" "// Generated at build time.
#pragma once
#define PENWICK_VERSION \"B${PW_VERSION_DATE}\"
#define PENWICK_BUILD_DATE \"${PW_BUILD_DATE}\"
#define PENWICK_BUILD_DATETIME \"${PW_BUILD_DATETIME}\"
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
