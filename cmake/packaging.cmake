# The installed layout and the Debian package (scripts/package.sh). install_layout.cpp finds the
# data files and helper programs of an installed program by the same folders.
include(GNUInstallDirs)
# The package installs only what it holds, built by scripts/package.sh: installing builds nothing.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS corvanta corvanta-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(NOT WIN32)
  install(TARGETS corvanta-installer-launcher
          RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/corvanta)
endif()
install(FILES ${tray_icon_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/corvanta/assets)
# Where install_layout::moduleFolder looks: PREFIX/lib/corvanta/modules.
install(TARGETS corvanta-exif corvanta-crypto LIBRARY DESTINATION lib/corvanta/modules)
if(TARGET corvanta-video)
  install(TARGETS corvanta-video LIBRARY DESTINATION lib/corvanta/modules)
endif()

if(NOT CORVANTA_PACKAGE)
  return()
endif()

set(package_dir ${CMAKE_BINARY_DIR}/package)

# The application icon in the hicolor theme, drawn at build time like the tray icon.
add_executable(make_app_icons tools/make_app_icons.cpp src/app/tray/tray_icon_art.cpp)
target_include_directories(make_app_icons PRIVATE src)
target_link_libraries(make_app_icons PRIVATE corvanta_options Qt6::Gui)
set(icon_sizes 16 22 24 32 48 64 128 256 512)
set(icon_files ${package_dir}/icons/hicolor/scalable/apps/${CORVANTA_APP_ID}.svg)
foreach(size IN LISTS icon_sizes)
  list(APPEND icon_files ${package_dir}/icons/hicolor/${size}x${size}/apps/${CORVANTA_APP_ID}.png)
endforeach()
add_custom_command(OUTPUT ${icon_files}
  COMMAND make_app_icons ${package_dir}/icons ${CORVANTA_APP_ID}
  DEPENDS make_app_icons
  COMMENT "Drawing the application icons")

# The desktop entry, the AppStream metainfo and the Debian changelog, with the id and version.
configure_file(packaging/desktop.in ${package_dir}/${CORVANTA_APP_ID}.desktop @ONLY)
configure_file(packaging/metainfo.xml.in ${package_dir}/${CORVANTA_APP_ID}.metainfo.xml @ONLY)
execute_process(COMMAND date -u -R -d "${CORVANTA_RELEASE_DATE} 12:00"
                OUTPUT_VARIABLE CORVANTA_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
configure_file(packaging/changelog.in ${package_dir}/changelog.Debian @ONLY)

# Man pages made from the programs' own --help and --version, so that they cannot drift.
find_program(HELP2MAN help2man REQUIRED)
find_program(GZIP gzip REQUIRED)
set(man_pages)
set(cli_commands ${package_dir}/man/cli-commands.h2m)
add_custom_command(OUTPUT ${cli_commands}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${package_dir}/man
  COMMAND sh ${PROJECT_SOURCE_DIR}/packaging/cli-commands-h2m.sh $<TARGET_FILE:corvanta-cli>
          ${cli_commands}
  DEPENDS corvanta-cli ${PROJECT_SOURCE_DIR}/packaging/cli-commands-h2m.sh
  VERBATIM)
foreach(program IN ITEMS corvanta corvanta-cli)
  set(includes --include=${PROJECT_SOURCE_DIR}/packaging/man-${program}.h2m)
  set(include_files ${PROJECT_SOURCE_DIR}/packaging/man-${program}.h2m)
  if(program STREQUAL "corvanta")
    set(name "import photos and videos from camera cards (desktop application)")
  else()
    set(name "import photos and videos from camera cards or folders")
    # Each command's own help, as a section of the page.
    list(APPEND includes --include=${cli_commands})
    list(APPEND include_files ${cli_commands})
  endif()
  set(page ${package_dir}/man/${program}.1)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${package_dir}/man
    COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1 --name=${name} ${includes}
            --output=${page} $<TARGET_FILE:${program}>
    COMMAND ${GZIP} -9 -n -f ${page}
    DEPENDS ${program} ${include_files}
    COMMENT "Writing the man page of ${program}"
    VERBATIM)
  list(APPEND man_pages ${page}.gz)
endforeach()

set(changelog_gz ${package_dir}/changelog.Debian.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND ${GZIP} -9 -n -c ${package_dir}/changelog.Debian > ${changelog_gz}
  DEPENDS ${package_dir}/changelog.Debian)

add_custom_target(corvanta_package_files ALL DEPENDS ${icon_files} ${man_pages} ${changelog_gz})

install(FILES ${package_dir}/${CORVANTA_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${package_dir}/${CORVANTA_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${package_dir}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/copyright ${changelog_gz}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/corvanta)

# The package: Debian's names and fields, dependencies computed from the binaries
# (dpkg-shlibdeps) plus what is loaded or run rather than linked.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvanta)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Corvanta Developers")
set(CPACK_PACKAGE_CONTACT "Corvanta Developers <developers@corvanta.app>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${CORVANTA_HOMEPAGE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "import photos and videos from camera cards")
# The extended description, as Debian lays it out: lines of at most 80 characters, an empty line
# between paragraphs.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Corvanta copies the photos and videos of a camera memory card, or of any\n"
  "folder, into a destination folder: laid out flat, by date, by file type or\n"
  "as a mirror of the card, skipping, overwriting or renaming files that are\n"
  "already there, verified by SHA-256 when asked, and resumable after an\n"
  "interruption. It notices cards as they are inserted.\n"
  "\n"
  "The package holds the desktop application and corvanta-cli, which runs\n"
  "the same imports from a terminal or a script.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's platform plugins (the window system) are loaded at run time, not linked.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# pkexec starts the update's installation; the platform themes let Qt use the desktop's own folder
# dialog (the XDG desktop portal's, or GTK's); UDisks2 ejects the cards.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "pkexec, qt6-xdgdesktopportal-platformtheme, qt6-gtk-platformtheme, udisks2")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
