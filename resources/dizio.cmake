# SPDX-License-Identifier: GPL-3.0-or-later
# The built-in Italian dictionary "LumivocareDizioSQLite", generated at build time from Debian's
# dict-freedict-ita-eng (headwords and English meanings) and hunspell-it (inflected forms, through
# hunspell-tools' unmunch). scripts/packages/dizio.txt lists the packages.
set(LUMI_DIZIO_INDEX /usr/share/dictd/freedict-ita-eng.index)
set(LUMI_DIZIO_DICT /usr/share/dictd/freedict-ita-eng.dict.dz)
set(LUMI_DIZIO_DIC /usr/share/hunspell/it_IT.dic)
set(LUMI_DIZIO_AFF /usr/share/hunspell/it_IT.aff)
find_program(LUMI_UNMUNCH unmunch)
set(LUMI_DIZIO_OUT ${LUMI_RESOURCE_DIR}/LumivocareDizioSQLite)

set(missing)
foreach(f ${LUMI_DIZIO_INDEX} ${LUMI_DIZIO_DICT} ${LUMI_DIZIO_DIC} ${LUMI_DIZIO_AFF})
  if(NOT EXISTS ${f})
    list(APPEND missing ${f})
  endif()
endforeach()
if(NOT LUMI_UNMUNCH)
  list(APPEND missing unmunch)
endif()

if(missing OR NOT TARGET lumi_dizio_build)
  message(WARNING "LumivocareDizioSQLite is not built (missing: ${missing}); run scripts/deps.sh")
else()
  add_custom_command(OUTPUT ${LUMI_DIZIO_OUT}
    COMMAND lumi_dizio_build --index ${LUMI_DIZIO_INDEX} --dict ${LUMI_DIZIO_DICT}
            --dic ${LUMI_DIZIO_DIC} --aff ${LUMI_DIZIO_AFF} --unmunch ${LUMI_UNMUNCH} --out ${LUMI_DIZIO_OUT}
    DEPENDS lumi_dizio_build ${LUMI_DIZIO_INDEX} ${LUMI_DIZIO_DICT} ${LUMI_DIZIO_DIC} ${LUMI_DIZIO_AFF}
    COMMENT "Generating LumivocareDizioSQLite"
    VERBATIM)
  add_custom_target(lumi_dizio ALL DEPENDS ${LUMI_DIZIO_OUT})
endif()
