# What `cmake --install <build> [--prefix P]` puts below the prefix, by the
# conventions a desktop looks for:
#   bin/                                   the programs, the stand-in main
#                                          program Keldra and the runner of
#                                          scheduled tasks keldra-taskrun
#   share/locale/<language>/LC_MESSAGES/   the catalogs
#   share/icons/hicolor/scalable/apps/     the programs' icons and the device
#                                          task's shortcut icon
#   share/icons/hicolor/scalable/status/   KeldraWatchdog's tray states and
#                                          watch-list marks
#   share/applications/                    one menu entry for each program
#   share/mime/packages/                   the types of .gze and .enc files
# The programs find the catalogs, the icons and the main program from their
# own folder (../share, and bin/ itself), so the prefix may be chosen when
# installing. Nothing is written outside the prefix: the desktop's caches of
# MIME types, icons and menu entries are refreshed by the packager's or the
# user's tools (update-mime-database, gtk-update-icon-cache,
# update-desktop-database), as the README says.

# KeldraMail is installed with its icon and menu entry when it is built.
set(keldra_programs KeldraRestore KeldraStarter KeldraWatchdog KeldraDevice)
if(TARGET KeldraMail)
  list(APPEND keldra_programs KeldraMail)
endif()

install(TARGETS ${keldra_programs} Keldra keldra-taskrun RUNTIME DESTINATION bin)
# KeldraDevice finds its window part there (device/ui/DeviceWindowPart.h).
install(TARGETS keldra-device-window LIBRARY DESTINATION lib/keldra)
# And its MTP backend (platform/device/MtpModule.h), where it is built.
if(TARGET keldra-device-mtp)
  install(TARGETS keldra-device-mtp LIBRARY DESTINATION lib/keldra)
endif()

foreach(catalog IN LISTS KELDRA_CATALOGS)
  string(REPLACE "/" ";" parts ${catalog})
  list(GET parts 0 language)
  list(GET parts 1 domain)
  install(FILES ${KELDRA_LOCALE_DIR}/${language}/LC_MESSAGES/${domain}.mo
          DESTINATION share/locale/${language}/LC_MESSAGES)
endforeach()

foreach(icon IN LISTS KELDRA_APP_ICONS)
  if(icon STREQUAL "keldra-mail" AND NOT TARGET KeldraMail)
    continue()
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/${icon}.svg DESTINATION share/icons/hicolor/scalable/apps)
endforeach()
foreach(icon IN LISTS KELDRA_STATUS_ICONS)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/${icon}.svg DESTINATION share/icons/hicolor/scalable/status)
endforeach()

foreach(program IN LISTS keldra_programs)
  string(TOLOWER ${program} name)
  string(REPLACE "keldra" "keldra-" name ${name})
  install(FILES ${PROJECT_SOURCE_DIR}/resources/applications/${name}.desktop DESTINATION share/applications)
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/resources/mime/keldra-restore.xml DESTINATION share/mime/packages)
