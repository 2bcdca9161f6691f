# SPDX-License-Identifier: GPL-3.0-or-later
# The bundled dictionary packs, made by mdxpack from Debian's open dictionaries (the dictd
# databases of dict-freedict-ita-eng, dict-freedict-fra-eng and dict-wn). They are generated into
# the resource folder and never committed. A pack's file name is its "title" in the order lists.
set(LUMI_DICTD_DIR /usr/share/dictd)
set(LUMI_PACKS
  "freedict-ita-eng|FreeDict-Italiano-English.mdx|FreeDict 意大利语-英语 (Italiano–English)"
  "freedict-fra-eng|FreeDict-Francais-English.mdx|FreeDict 法语-英语 (Français–English)"
  "wn|WordNet-English.mdx|WordNet 3.0 英语词典 (English)")
set(LUMI_PACK_OUTPUTS)
foreach(spec ${LUMI_PACKS})
  string(REPLACE "|" ";" parts "${spec}")
  list(GET parts 0 source)
  list(GET parts 1 file)
  list(GET parts 2 title)
  set(index ${LUMI_DICTD_DIR}/${source}.index)
  set(dict ${LUMI_DICTD_DIR}/${source}.dict.dz)
  if(NOT EXISTS ${index} OR NOT EXISTS ${dict})
    message(WARNING "${source} is not installed (scripts/deps.sh installs it): the pack ${file} is left out")
    continue()
  endif()
  set(out ${LUMI_RESOURCE_DIR}/packs/${file})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${LUMI_RESOURCE_DIR}/packs
    COMMAND mdxpack dict --title "${title}" ${index} ${dict} ${out}
    DEPENDS mdxpack ${index} ${dict}
    COMMENT "Making the bundled pack ${file}"
    VERBATIM)
  list(APPEND LUMI_PACK_OUTPUTS ${out})
endforeach()
add_custom_target(lumi_packs ALL DEPENDS ${LUMI_PACK_OUTPUTS})
