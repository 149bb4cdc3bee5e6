# Run by CPack on the staged tree before it packs it: what Debian's policy asks of a package
# beyond the install rules. Man pages are compressed (without a time stamp, so the package is
# the same from the same build) and the licence goes where dpkg looks for it.
set(root ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
file(GLOB pages ${root}/share/man/man*/*)
foreach(page IN LISTS pages)
    execute_process(COMMAND gzip -9nf ${page} RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "gzip ${page} failed")
    endif()
endforeach()
file(MAKE_DIRECTORY ${root}/share/doc/tessaly)
file(COPY_FILE ${root}/share/tessaly/License.txt ${root}/share/doc/tessaly/copyright)
