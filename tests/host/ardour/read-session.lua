-- Opens a saved session (snapshot SNAP_IN) in a new process, lets it run,
-- prints for each instance of the plug-in the preset Ardour names and every
-- control as Ardour shows it, then saves the snapshot SNAP_OUT.
-- env: SESS_DIR, SNAP_IN, SNAP_OUT
AudioEngine:set_backend("None (Dummy)", "", "")
local s = load_session(os.getenv("SESS_DIR"), os.getenv("SNAP_IN")); assert(s); Session = s
ARDOUR.LuaAPI.wait_for_process_callback(16, 4000)
for r in Session:get_routes():iter() do
  for i = 0, 8 do
    local proc = r:nth_plugin(i)
    if proc:isnil() then break end
    local plug = proc:to_insert():plugin(0)
    if plug:name() == "Ostrawerk Tavik" then
      print("last_preset|" .. r:name() .. "|" .. plug:last_preset().label)
      print("latency|" .. r:name() .. "|" .. tostring(proc:signal_latency()))
      local a = proc:to_automatable()
      for p in a:all_automatable_params():iter() do
        local c = a:automation_control(p, false)
        print("ctrl|" .. r:name() .. "|" .. c:name() .. "|" .. tostring(c:get_value()))
      end
    end
  end
end
Session:save_state(os.getenv("SNAP_OUT"), false, false, false, false, false)
close_session()
quit()
