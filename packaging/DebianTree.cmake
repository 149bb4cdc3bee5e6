# Run by CPack on the staged tree before it packs it: what Debian's policy asks of a package
# beyond the install rules. Man pages and the changelog are compressed without a time stamp,
# so the same build gives the same package; the licence goes where dpkg looks for it.
set(root ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${root}/share/doc/tessaly)
file(MAKE_DIRECTORY ${doc})
file(COPY_FILE ${root}/share/tessaly/License.txt ${doc}/copyright)

# The changelog tells of the newest release as the metainfo does: its version, date and text.
file(READ ${CPACK_TESSALY_METAINFO} metainfo)
if(NOT metainfo MATCHES "<release version=\"([^\"]+)\" date=\"([^\"]+)\">[ \n]*<description>[ \n]*<p>([^<]+)</p>")
    message(FATAL_ERROR "${CPACK_TESSALY_METAINFO}: no release with a date and a text")
endif()
set(release_version ${CMAKE_MATCH_1})
set(release_text ${CMAKE_MATCH_3})
if(NOT release_version STREQUAL CPACK_PACKAGE_VERSION)
    message(FATAL_ERROR "the newest release is ${release_version}, the package ${CPACK_PACKAGE_VERSION}")
endif()
execute_process(COMMAND date -u -R -d ${CMAKE_MATCH_2} OUTPUT_VARIABLE release_date
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(REGEX REPLACE "[ \n]+" " " release_text "${release_text}")
file(WRITE ${doc}/changelog "tessaly (${release_version}) stable; urgency=medium

  * ${release_text}

 -- ${CPACK_PACKAGE_CONTACT}  ${release_date}
")

file(GLOB pages ${root}/share/man/man*/*)
foreach(file IN LISTS pages ITEMS ${doc}/changelog)
    execute_process(COMMAND gzip -9nf ${file} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
