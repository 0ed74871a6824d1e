# The browser build: the toy compiled to WebAssembly by emscripten, drawn with
# WebGL 2 through emscripten's fixed-function GL emulation, sounding through
# Web Audio, with STK from third_party/stk and FreeType, libpng and zlib built
# from Debian's source packages by tools/web.sh (into CAROMBOX_WEB_DEPS).
# The page (index.html, the script, the wasm, the preloaded resources and
# the rest of the static files) goes to CAROMBOX_WEB_OUT.

set(CAROMBOX_WEB_DEPS "${CMAKE_SOURCE_DIR}/build/web-deps/prefix" CACHE PATH
    "FreeType, libpng and zlib built for WebAssembly (tools/web.sh)")
set(CAROMBOX_WEB_OUT "${CMAKE_SOURCE_DIR}/build/web" CACHE PATH "Where the page goes")
foreach(lib freetype png16 z)
  if(NOT EXISTS "${CAROMBOX_WEB_DEPS}/lib/lib${lib}.a")
    message(FATAL_ERROR "${CAROMBOX_WEB_DEPS}/lib/lib${lib}.a is missing: run tools/web.sh")
  endif()
endforeach()

add_compile_options(-O2)
# Only what the page needs of the host: nlohmann-json's headers, seen through
# a folder of their own so that no other host header can be picked up.
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/host-include")
file(CREATE_LINK /usr/include/nlohmann "${CMAKE_BINARY_DIR}/host-include/nlohmann" SYMBOLIC)
# STK's headers, as the toy includes them (<stk/Plucked.h>).
file(COPY "${CMAKE_SOURCE_DIR}/third_party/stk/include/"
     DESTINATION "${CMAKE_BINARY_DIR}/stk-include/stk")

add_library(web_deps INTERFACE)
target_include_directories(web_deps SYSTEM INTERFACE "${CAROMBOX_WEB_DEPS}/include"
                           "${CAROMBOX_WEB_DEPS}/include/freetype2")
target_link_libraries(web_deps INTERFACE "${CAROMBOX_WEB_DEPS}/lib/libfreetype.a"
                      "${CAROMBOX_WEB_DEPS}/lib/libpng16.a" "${CAROMBOX_WEB_DEPS}/lib/libz.a")

# STK 4.6.2, unchanged: its own code, so its own warnings are not ours to fix.
add_library(stk STATIC
  third_party/stk/src/DelayA.cpp third_party/stk/src/Noise.cpp third_party/stk/src/OnePole.cpp
  third_party/stk/src/OneZero.cpp third_party/stk/src/Plucked.cpp
  third_party/stk/src/Shakers.cpp third_party/stk/src/Stk.cpp)
target_include_directories(stk PRIVATE third_party/stk/include)
target_include_directories(stk SYSTEM INTERFACE "${CMAKE_BINARY_DIR}/stk-include")
target_compile_definitions(stk PRIVATE __LITTLE_ENDIAN__)
target_compile_options(stk PRIVATE -w)

# The floors, as in the native build (CMakeLists.txt), from the same sources.
add_library(carombox_ui STATIC
  platform/ui/CADisplayLink.cpp platform/ui/CALayer.cpp platform/ui/InterfaceFile.cpp
  platform/ui/NSBundle.cpp platform/ui/NSLog.cpp platform/ui/NSObject.cpp
  platform/ui/NSRunLoop.cpp platform/ui/UIApplication.cpp platform/ui/UIControl.cpp
  platform/ui/UITouch.cpp platform/ui/UIView.cpp platform/ui/UIViewController.cpp
  platform/ui/UIWindow.cpp)
target_include_directories(carombox_ui PUBLIC ${CMAKE_SOURCE_DIR})
target_include_directories(carombox_ui SYSTEM PRIVATE "${CMAKE_BINARY_DIR}/host-include")
# The resources are preloaded into the page's file system at /Resources.
target_compile_definitions(carombox_ui PRIVATE CAROMBOX_SOURCE_RESOURCES="/Resources")

add_library(carombox_gl STATIC
  platform/gl/CAEAGLLayer.cpp platform/gl/Compositor.cpp platform/gl/EAGLContext.cpp
  platform/gl/FramebufferObject.cpp platform/gl/GLPainter.cpp)
target_link_libraries(carombox_gl PUBLIC carombox_ui PRIVATE web_deps)

add_library(carombox_kit STATIC
  platform/kit/MoAudio.cpp platform/kit/MoGfx.cpp platform/kit/MoRandom.cpp
  platform/kit/MoTouch.cpp platform/kit/PitchSnap.cpp platform/kit/StringPitch.cpp
  platform/kit/ToyEvents.cpp platform/kit/Tuning.cpp)
target_link_libraries(carombox_kit PUBLIC carombox_ui PRIVATE carombox_gl web_deps)
# The kit's rand() and srand() take the place of the C library's, for STK too.
target_link_options(carombox_kit INTERFACE "LINKER:--undefined=rand")

add_library(carombox_playfield STATIC renderer.cpp)
target_link_libraries(carombox_playfield PUBLIC carombox_kit stk)

add_library(carombox_shell OBJECT
  Classes/CaromboxAppDelegate.cpp Classes/CaromboxViewController.cpp Classes/EAGLView.cpp
  Classes/FlipViewController.cpp)
target_link_libraries(carombox_shell PUBLIC carombox_playfield carombox_gl)

# What the page reads and writes of the touch-script format: its reader and
# writer, the session written down, and its links (zlib, as libpng's).
add_library(carombox_common STATIC
  platform/backend/common/FloatText.cpp platform/backend/common/InputText.cpp
  platform/backend/common/ScriptLink.cpp platform/backend/common/SessionScript.cpp
  platform/backend/common/TouchScript.cpp)
target_link_libraries(carombox_common PUBLIC carombox_ui PRIVATE web_deps)
# A bad link is a ScriptError the page catches and tells. Emscripten catches
# C++ exceptions only in code compiled to, which costs every call in it: so
# only the script's code and the session that reads a link are, and the
# toy's frame runs as before.
set(web_exceptions -sDISABLE_EXCEPTION_CATCHING=0)
target_compile_options(carombox_common PRIVATE ${web_exceptions})
set_source_files_properties(platform/backend/web/WebSession.cpp PROPERTIES
                            COMPILE_OPTIONS "${web_exceptions}")

# What the page draws over the picture (the hint, the pause, the notices, the
# pinned fingers' rings), as the desktop window does.
add_library(carombox_screen STATIC platform/backend/screen/ScreenOverlay.cpp)
target_link_libraries(carombox_screen PUBLIC carombox_gl carombox_kit)

# The browser backend and its launcher (an object library: nothing names the
# launcher's registration).
add_library(carombox_web STATIC platform/backend/web/WebApp.cpp
            platform/backend/web/WebAudio.cpp platform/backend/web/WebSession.cpp
            platform/backend/web/WideLines.cpp)
target_link_libraries(carombox_web PUBLIC carombox_gl carombox_kit carombox_common carombox_screen)
add_library(carombox_web_launch OBJECT platform/backend/web/WebLaunch.cpp)
target_link_libraries(carombox_web_launch PRIVATE carombox_web)

set(web_dir "${CMAKE_SOURCE_DIR}/platform/backend/web")
set(font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
add_executable(carombox main.cpp)
target_link_libraries(carombox PRIVATE carombox_shell carombox_web_launch carombox_web web_deps)
set_target_properties(carombox PROPERTIES OUTPUT_NAME carombox SUFFIX ".js"
                      RUNTIME_OUTPUT_DIRECTORY "${CAROMBOX_WEB_OUT}")
target_link_options(carombox PRIVATE
  -sLEGACY_GL_EMULATION=1 -sGL_UNSAFE_OPTS=0 -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2 -lEGL -lGL
  -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web -sEXIT_RUNTIME=0 ${web_exceptions}
  "-sEXPORTED_FUNCTIONS=_main,_malloc,_free"
  "-sEXPORTED_RUNTIME_METHODS=ccall"
  # The aim line's width, which WebGL does not draw wider than a pixel
  # (platform/backend/web/WideLines.cpp).
  "LINKER:--wrap=glLineWidth,--wrap=glDrawArrays,--wrap=glVertexPointer"
  "--preload-file=${CMAKE_SOURCE_DIR}/Resources@/Resources"
  "--preload-file=${font}@${font}"
  "--exclude-file=*.script")
set_property(TARGET carombox APPEND PROPERTY LINK_DEPENDS
             "${CMAKE_SOURCE_DIR}/Resources/MainWindow.json")

# The page's own static files beside the build's.
set(page_files index.html manifest.webmanifest recorder.js session.js)
foreach(file IN LISTS page_files)
  configure_file("${web_dir}/page/${file}" "${CAROMBOX_WEB_OUT}/${file}" COPYONLY)
endforeach()
# The page's icon: the command centre sprite, as the desktop's.
configure_file("${CMAKE_SOURCE_DIR}/Resources/Command256.png" "${CAROMBOX_WEB_OUT}/icon.png" COPYONLY)

# The service worker, with the list of every file of the page and their
# version, written again whenever the program or a page file changes.
list(TRANSFORM page_files PREPEND "${CAROMBOX_WEB_OUT}/")
add_custom_command(
  OUTPUT "${CAROMBOX_WEB_OUT}/sw.js"
  COMMAND "${CMAKE_COMMAND}" "-DOUT=${CAROMBOX_WEB_OUT}" "-DTEMPLATE=${web_dir}/page/sw.js"
          -P "${CMAKE_SOURCE_DIR}/cmake/web_sw.cmake"
  DEPENDS carombox ${page_files} "${CAROMBOX_WEB_OUT}/icon.png" "${web_dir}/page/sw.js"
          "${CMAKE_SOURCE_DIR}/cmake/web_sw.cmake"
  COMMENT "Listing the page's files for its service worker" VERBATIM)
add_custom_target(carombox_sw ALL DEPENDS "${CAROMBOX_WEB_OUT}/sw.js")

# STK's voices' samples, to be run under node and compared with the native
# build's (tests/web/run.sh).
add_executable(stk_samples tests/web/stk_samples.cpp)
target_link_libraries(stk_samples PRIVATE carombox_playfield)
target_link_options(stk_samples PRIVATE -sENVIRONMENT=node)
