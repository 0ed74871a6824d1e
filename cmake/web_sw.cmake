# Writes the page's service worker: TEMPLATE (page/sw.js) into OUT/sw.js,
# given the list of every file in OUT (the page fetches no other) and a
# version made from their names and contents, so that a rebuilt page is a new
# worker with a cache of its own.
#   cmake -DOUT=build/web -DTEMPLATE=platform/backend/web/page/sw.js -P web_sw.cmake
if(NOT OUT OR NOT TEMPLATE)
  message(FATAL_ERROR "usage: cmake -DOUT=DIR -DTEMPLATE=FILE -P web_sw.cmake")
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${OUT}" "${OUT}/*")
list(REMOVE_ITEM files sw.js)
list(SORT files)
set(sums "")
set(CAROMBOX_WEB_FILES "")
foreach(file IN LISTS files)
  if(file MATCHES "[\"\\\\]")
    message(FATAL_ERROR "${OUT}/${file}: a name the worker's list cannot hold")
  endif()
  file(SHA256 "${OUT}/${file}" sum)
  string(APPEND sums "${sum}  ${file}\n")
  if(CAROMBOX_WEB_FILES)
    string(APPEND CAROMBOX_WEB_FILES ", ")
  endif()
  string(APPEND CAROMBOX_WEB_FILES "\"${file}\"")
endforeach()
string(SHA256 version "${sums}")
string(SUBSTRING "${version}" 0 16 CAROMBOX_WEB_VERSION)
configure_file("${TEMPLATE}" "${OUT}/sw.js" @ONLY)
