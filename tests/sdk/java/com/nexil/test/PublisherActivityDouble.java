package com.nexil.test;

import com.nexil.engine.NexilPlayer;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * The publisher SDK's activity for the tests: records every call and answers through the
 * bridge object's reply methods with what the test configured.
 */
public class PublisherActivityDouble {
    private static final Map<String, List<String[]>> answers = new HashMap<>();
    private static final Map<String, String> failures = new HashMap<>();
    private static final List<String> calls = new ArrayList<>();

    public static synchronized void reset() {
        answers.clear();
        failures.clear();
        calls.clear();
    }

    public static void install() {
        NexilPlayer.currentActivity = new PublisherActivityDouble();
    }

    public static void uninstall() {
        NexilPlayer.currentActivity = null;
    }

    /** When {@code javaMethod} is called, reply with {@code replyMethod} and {@code payload}. */
    public static synchronized void answer(String javaMethod, String replyMethod, String payload) {
        answers.computeIfAbsent(javaMethod, k -> new ArrayList<>())
            .add(new String[] {replyMethod, payload});
    }

    /** {@code javaMethod} throws a RuntimeException with {@code message}. */
    public static synchronized void fail(String javaMethod, String message) {
        failures.put(javaMethod, message);
    }

    /** Every call so far: the method name, then each argument, separated by tabs. */
    public static synchronized String[] calls() {
        return calls.toArray(new String[0]);
    }

    private static synchronized void received(String method, String... args) {
        StringBuilder line = new StringBuilder(method);
        for (String a : args) {
            line.append('\t').append(a);
        }
        calls.add(line.toString());
        if (failures.containsKey(method)) {
            throw new RuntimeException(failures.get(method));
        }
        for (String[] reply : answers.getOrDefault(method, new ArrayList<>())) {
            NexilPlayer.sendMessage("ZanthQuellJavaBridge", reply[0], reply[1]);
        }
    }

    public void doInitSDK() { received("doInitSDK"); }
    public void doLogin() { received("doLogin"); }
    public void doSwitchAccount() { received("doSwitchAccount"); }
    public void doLogout() { received("doLogout"); }
    public void uploadRoleInfoWhenCreate(String role) { received("uploadRoleInfoWhenCreate", role); }
    public void uploadRoleInfoWhenUpdate(String role) { received("uploadRoleInfoWhenUpdate", role); }
    public void uploadRoleInfoWhenLogin(String role) { received("uploadRoleInfoWhenLogin", role); }
    public void doExit() { received("doExit"); }
    public void doReportData(String eventName, String data) { received("doReportData", eventName, data); }
    public void onVelmorEvent(String eventName, String param) { received("onVelmorEvent", eventName, param); }
}
