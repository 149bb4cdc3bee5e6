# The shipped catalogue ("Tessaly.ini") and its factory values ("VideoFormat.dat") are written
# from presets/Catalogue.cpp into the build tree; nothing else holds them.
add_library(tessaly_catalogue STATIC ${PROJECT_SOURCE_DIR}/presets/Catalogue.cpp)
target_include_directories(tessaly_catalogue PUBLIC ${PROJECT_SOURCE_DIR})
add_executable(tessaly-mkcatalogue ${PROJECT_SOURCE_DIR}/presets/mkcatalogue.cpp)
target_link_libraries(tessaly-mkcatalogue PRIVATE tessaly_catalogue)

set(TESSALY_CATALOGUE_DIR ${PROJECT_BINARY_DIR}/catalogue)
set(TESSALY_CATALOGUE_FILES ${TESSALY_CATALOGUE_DIR}/Tessaly.ini
                            ${TESSALY_CATALOGUE_DIR}/VideoFormat.dat)
add_custom_command(OUTPUT ${TESSALY_CATALOGUE_FILES}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TESSALY_CATALOGUE_DIR}
    COMMAND tessaly-mkcatalogue ${TESSALY_CATALOGUE_DIR}
    DEPENDS tessaly-mkcatalogue
    COMMENT "Writing the shipped catalogue")
add_custom_target(tessaly_catalogue_files ALL DEPENDS ${TESSALY_CATALOGUE_FILES})
