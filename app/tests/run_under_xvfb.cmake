# Starts zepa in a virtual display with a fresh home, or with one whose welcome pages were
# already seen (WELCOME_SEEN), and keeps the picture of the first screen once launch settles.
#   cmake -DXVFB_RUN=... -DZEPA=... -DHOME=... -DSNAPSHOT=... [-DWELCOME_SEEN=ON] -P run_under_xvfb.cmake
file(REMOVE_RECURSE "${HOME}")
if(WELCOME_SEEN)
  file(MAKE_DIRECTORY "${HOME}/Library/Preferences")
  file(WRITE "${HOME}/Library/Preferences/org.zepa.app.plist"
"<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">
<plist version=\"1.0\"><dict><key>VersionOfWelcomeHadShow</key><string>1.2.0</string></dict></plist>
")
endif()
file(REMOVE "${SNAPSHOT}")
execute_process(COMMAND "${XVFB_RUN}" -a "${ZEPA}" --home "${HOME}" --snapshot "${SNAPSHOT}" --quit-after 20
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "zepa under xvfb failed: ${result}")
endif()
if(NOT EXISTS "${SNAPSHOT}")
  message(FATAL_ERROR "no snapshot at ${SNAPSHOT}")
endif()
file(SIZE "${SNAPSHOT}" size)
if(size LESS 1000)
  message(FATAL_ERROR "snapshot ${SNAPSHOT} is too small (${size} bytes)")
endif()
